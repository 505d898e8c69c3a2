// The check against the real kernel, in the test's private network
// namespace: a listener, a TIME_WAIT socket, a reserved port and a low port
// for a user without the capability.
#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <gtest/gtest.h>

#include "core/linux/fd.h"
#include "core/linux/proc_file.h"
#include "sockets/discovery.h"
#include "why/check.h"

namespace kelvorn {
namespace {

// The check as the program makes it, over a discovery of this computer.
WhyAnswer checkHere(int port, Protocol proto) {
  Discovery discovery;
  return checkPort(port, proto, [&discovery] { return discovery.listeners(); });
}

// A TCP socket bound to 127.0.0.1 on a free port, listening when asked.
UniqueFd loopbackSocket(int& port, bool listening) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sa.sin_port = htons(static_cast<std::uint16_t>(port));
  EXPECT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  socklen_t len = sizeof sa;
  ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&sa), &len);
  port = ntohs(sa.sin_port);
  if (listening) {
    EXPECT_EQ(::listen(fd.get(), 4), 0);
  }
  return fd;
}

const WhyAddress& at(const WhyAnswer& a, std::string_view addr) {
  for (const WhyAddress& w : a.addresses) {
    if (w.addr == addr) return w;
  }
  return a.addresses.front();
}

bool hasKind(const WhyAddress& w, std::string_view kind) {
  for (const WhyReason& r : w.reasons) {
    if (r.kind == kind) return true;
  }
  return false;
}

TEST(CheckPortLinux, ListenerOnLoopbackIsNamed) {
  int port = 0;
  UniqueFd held = loopbackSocket(port, true);
  const WhyAnswer a = checkHere(port, Protocol::TCP);
  EXPECT_FALSE(a.free);
  const WhyAddress& lo = at(a, "127.0.0.1");
  EXPECT_FALSE(lo.free);
  ASSERT_FALSE(lo.reasons.empty());
  EXPECT_EQ(lo.reasons[0].kind, "listener");
  EXPECT_EQ(lo.reasons[0].pid, ::getpid());
  EXPECT_FALSE(at(a, "0.0.0.0").free);
  EXPECT_NE(a.advice.find("PID " + std::to_string(::getpid())), std::string::npos) << a.advice;
  // UDP on the same port is another matter.
  EXPECT_TRUE(checkHere(port, Protocol::UDP).free);
}

// A connection the server side closes first leaves its TIME_WAIT socket on
// the server's port. Whether a new server may bind over it depends on
// SO_REUSEADDR on both: the check sets it, the old server did or did not.
TEST(CheckPortLinux, TimeWaitFromAClosedConnection) {
  for (bool serverReuses : {true, false}) {
    int port = 0;
    {
      UniqueFd server(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
      int on = serverReuses ? 1 : 0;
      ::setsockopt(server.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
      sockaddr_in sa{};
      sa.sin_family = AF_INET;
      sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      socklen_t len = sizeof sa;
      ASSERT_EQ(::bind(server.get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
      ASSERT_EQ(::listen(server.get(), 4), 0);
      ::getsockname(server.get(), reinterpret_cast<sockaddr*>(&sa), &len);
      port = ntohs(sa.sin_port);
      UniqueFd client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
      ASSERT_EQ(::connect(client.get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
      UniqueFd accepted(::accept(server.get(), nullptr, nullptr));
      ASSERT_GE(accepted.get(), 0);
      accepted.reset();
      char byte;
      ASSERT_EQ(::read(client.get(), &byte, 1), 0);
    }
    const WhyAnswer a = checkHere(port, Protocol::TCP);
    const WhyAddress& lo = at(a, "127.0.0.1");
    EXPECT_TRUE(hasKind(lo, "time-wait")) << serverReuses;
    EXPECT_EQ(lo.free, serverReuses) << a.advice;
    EXPECT_EQ(a.free, serverReuses) << a.advice;
    if (!serverReuses) {
      EXPECT_EQ(a.advice, "Wait 60 s for the lingering connections to close, or use another port.");
    }
  }
}

// A web probe's connection that the server closes first (an HTTP/1.0
// answer) leaves a TIME_WAIT socket on the listener's own port. With the
// listener still there, that is its past connection and no reason: the
// listener alone is named, and the advice is to end it.
TEST(CheckPortLinux, TimeWaitBesideTheListenerIsNeverAReason) {
  int port = 0;
  UniqueFd listener = loopbackSocket(port, true);
  for (int i = 0; i < 2; ++i) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(static_cast<std::uint16_t>(port));
    UniqueFd probe(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_EQ(::connect(probe.get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    UniqueFd accepted(::accept(listener.get(), nullptr, nullptr));
    ASSERT_GE(accepted.get(), 0);
    accepted.reset();
    char byte;
    ASSERT_EQ(::read(probe.get(), &byte, 1), 0);
  }
  const WhyAnswer a = checkHere(port, Protocol::TCP);
  for (const WhyAddress& w : a.addresses) EXPECT_FALSE(hasKind(w, "time-wait")) << w.addr;
  const WhyAddress& lo = at(a, "127.0.0.1");
  ASSERT_FALSE(lo.reasons.empty());
  EXPECT_EQ(lo.reasons[0].kind, "listener");
  EXPECT_EQ(a.advice.find("Wait 60 s"), std::string::npos) << a.advice;
  EXPECT_NE(a.advice.find("by ending"), std::string::npos) << a.advice;
}

TEST(CheckPortLinux, ReservedPortIsFreeWithTheNote) {
  const std::string path = "/proc/sys/net/ipv4/ip_local_reserved_ports";
  auto before = readProcFile(path);
  ASSERT_TRUE(before);
  int port = 0;
  { UniqueFd probe = loopbackSocket(port, false); }
  {
    std::ofstream out(path);
    out << port << "\n";
    if (!out.flush()) GTEST_SKIP() << "cannot set " << path << " here";
  }
  const WhyAnswer a = checkHere(port, Protocol::TCP);
  std::ofstream(path) << *before;
  EXPECT_TRUE(a.free) << a.advice;
  EXPECT_TRUE(hasKind(at(a, "0.0.0.0"), "reserved"));
}

TEST(CheckPortLinux, LowPortWithoutTheCapability) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  auto start = readProcFile("/proc/sys/net/ipv4/ip_unprivileged_port_start");
  ASSERT_TRUE(start);
  const int low = std::atoi(start->c_str()) - 1;
  if (low < 1) GTEST_SKIP() << "every port is unprivileged here";
  // Discovery reports an empty socket table as unreadable: one listener
  // elsewhere keeps the answer about the low port alone.
  int other = 0;
  UniqueFd elsewhere = loopbackSocket(other, true);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(fds[0]);
    if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
        ::setresuid(65534, 65534, 65534) != 0) {
      _exit(3);
    }
    const WhyAnswer a = checkHere(low, Protocol::TCP);
    std::string kinds = a.free ? "free" : "busy";
    for (const WhyReason& r : at(a, "127.0.0.1").reasons) {
      kinds += " " + r.kind;
      if (r.kind == "unchecked") kinds += " (" + r.text + ")";
    }
    if (::write(fds[1], kinds.data(), kinds.size()) < 0) _exit(4);
    _exit(0);
  }
  ::close(fds[1]);
  std::string got;
  char buf[256];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 3) GTEST_SKIP() << "cannot become nobody here";
  EXPECT_EQ(got, "busy unprivileged");
}

}  // namespace
}  // namespace kelvorn
