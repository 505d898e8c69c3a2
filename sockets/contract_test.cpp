// Discovery on the real operating system: our own sockets must be found
// with our process ID, program name and path. Run inside a private network
// namespace, so only this test's sockets are there to see.
#include <gtest/gtest.h>

#include <boost/asio.hpp>

#include <filesystem>

#include "core/platform.h"
#include "core/text.h"
#include "sockets/discovery.h"
#include "sockets/records.h"
#include "tests/support/test_process.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace kelvorn {
namespace {

std::string ourPath() {
#ifdef _WIN32
  wchar_t buf[1024];
  DWORD n = GetModuleFileNameW(nullptr, buf, 1024);
  std::u8string u = std::filesystem::path(std::wstring(buf, n)).u8string();
  return std::string(u.begin(), u.end());
#else
  return std::filesystem::read_symlink("/proc/self/exe").string();
#endif
}

// Wine serves the socket tables but reports no owning process for them, so
// under wine a socket is found by its port alone and the owner checks are
// left to real Windows.
bool ownersKnown() {
  return !underWine();
}

const Listener* find(const std::vector<Listener>& ls, const char* proto, int port) {
  for (const auto& l : ls) {
    if (l.Proto == proto && l.Port == port && (!ownersKnown() || l.PID == testing::testProcessId()))
      return &l;
  }
  return nullptr;
}

std::string listing(const std::vector<Listener>& ls) {
  std::string out;
  for (const auto& l : ls) {
    out += l.Proto + " " + l.Addr + " " + std::to_string(l.Port) + " " + std::to_string(l.PID) +
           " " + l.Process + "\n";
  }
  return out;
}

TEST(Discovery, FindsOurOwnListenersWithOwner) {
  namespace ip = boost::asio::ip;
  boost::asio::io_context io;
  ip::tcp::acceptor v4(io, ip::tcp::endpoint(ip::make_address("127.0.0.1"), 0));
  ip::tcp::acceptor v6(io, ip::tcp::endpoint(ip::make_address("::1"), 0));
  ip::udp::socket udp(io, ip::udp::endpoint(ip::make_address("127.0.0.1"), 0));

  Discovery discovery;
  auto found = discovery.listeners();
  ASSERT_TRUE(found) << found.error();

  const std::string path = ourPath();
  struct {
    const char* proto;
    int port;
    const char* addr;
  } want[] = {
      {"TCP", v4.local_endpoint().port(), "127.0.0.1"},
      {"TCP", v6.local_endpoint().port(), "::1"},
      {"UDP", udp.local_endpoint().port(), "127.0.0.1"},
  };
  for (const auto& w : want) {
    const Listener* l = find(*found, w.proto, w.port);
    ASSERT_NE(l, nullptr) << w.proto << " " << w.port << " of " << testing::testProcessId()
                          << " among:\n"
                          << listing(*found);
    EXPECT_EQ(l->Addr, w.addr);
    if (!ownersKnown()) continue;
    EXPECT_EQ(l->Process, baseName(path));
    EXPECT_EQ(l->Path, path);
  }
}

}  // namespace
}  // namespace kelvorn

namespace kelvorn {
namespace {

TEST(Discovery, NamesAndPathsOurOwnProcess) {
  Discovery discovery;
  const auto pid = testing::testProcessId();
  const std::string path = discovery.processPath(pid);
  EXPECT_EQ(pathFromUtf8(path), pathFromUtf8(ourPath()));
  const std::string name = discovery.processName(pid);
  ASSERT_FALSE(name.empty());
  // Linux keeps only the first 15 bytes of a program's name in its list.
  EXPECT_TRUE(baseName(path).starts_with(name)) << name;
  EXPECT_EQ(discovery.processPath(4), "");
}

}  // namespace
}  // namespace kelvorn
