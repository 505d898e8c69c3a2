// The Windows sources on the real system (or wine, which lacks netsh's port
// tables and the HTTP service's store): each answers, or the check says it
// could not check it while the others still answer.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include "core/win/winsock.h"
#include "sockets/discovery.h"
#include "why/check.h"
#include "why/platform.h"

namespace kelvorn {
namespace {

// The check as the program makes it, over a discovery of this computer.
WhyAnswer checkHere(int port, Protocol proto) {
  Discovery discovery;
  return checkPort(port, proto, [&discovery] { return discovery.listeners(); });
}

bool mentions(const WhyAnswer& a, std::string_view text) {
  for (const WhyReason& r : a.addresses.front().reasons) {
    if (r.text.find(text) != std::string::npos) return true;
  }
  return false;
}

TEST(WindowsSources, EachAnswersOrIsReportedUnchecked) {
  PortFacts f;
  f.port = 8080;
  f.binds = {BindResult::Free, BindResult::Free, BindResult::Free, BindResult::Free};
  f.listeners = std::vector<Listener>{};
  readPlatformFacts(f);
  ASSERT_TRUE(f.windows);
  ASSERT_TRUE(f.excluded4 && f.excluded6 && f.dynamicRange && f.urlReservations && f.timeWait);
  const WhyAnswer a = judgePort(f);
  struct {
    const char* name;
    bool read;
    const char* unchecked;
  } sources[] = {
      {"excluded IPv4", f.excluded4->has_value(), "Could not check the excluded IPv4 port ranges"},
      {"excluded IPv6", f.excluded6->has_value(), "Could not check the excluded IPv6 port ranges"},
      {"dynamic range", f.dynamicRange->has_value(), "Could not check the dynamic port range"},
      {"URL reservations", f.urlReservations->has_value(),
       "Could not check the URL reservations of the Windows HTTP service"},
      {"TIME_WAIT", f.timeWait->has_value(), "Could not check the TIME_WAIT sockets"},
  };
  for (const auto& s : sources) {
    EXPECT_EQ(mentions(a, s.unchecked), !s.read) << s.name;
    std::printf("%-18s %s\n", s.name, s.read ? "read" : "could not check");
  }
  for (const WhyReason& r : a.addresses.front().reasons) std::printf("  %s\n", r.text.c_str());
  EXPECT_TRUE(a.free);
  PortFacts udp;
  udp.port = 8080;
  udp.proto = Protocol::UDP;
  readPlatformFacts(udp);
  EXPECT_FALSE(udp.urlReservations) << "the HTTP service serves TCP only";
  EXPECT_FALSE(udp.timeWait);
}

TEST(WindowsSources, ExclusiveBindSeesAHolderOnAnotherAddress) {
  ASSERT_TRUE(winsockReady());
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  ASSERT_NE(s, INVALID_SOCKET);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  ASSERT_EQ(::listen(s, 1), 0);
  int len = sizeof sa;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&sa), &len);
  const int port = ntohs(sa.sin_port);
  EXPECT_EQ(tryBind("127.0.0.1", Protocol::TCP, port), BindResult::InUse);
  EXPECT_NE(tryBind("0.0.0.0", Protocol::TCP, port), BindResult::Free);
  EXPECT_EQ(tryBind("127.0.0.1", Protocol::UDP, port), BindResult::Free);
  ::closesocket(s);
  const WhyAnswer a = checkHere(port, Protocol::TCP);
  EXPECT_TRUE(a.addresses[0].free) << a.advice;
}

}  // namespace
}  // namespace kelvorn
