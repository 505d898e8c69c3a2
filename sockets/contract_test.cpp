// Discovery on the real operating system: our own sockets must be found
// with our process ID, program name and path. Run inside a private network
// namespace, so only this test's sockets are there to see.
#include <gtest/gtest.h>

#include <boost/asio.hpp>

#include <filesystem>

#include "sockets/decode.h"
#include "sockets/discovery.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace kelvorn {
namespace {

std::int64_t ourPid() {
#ifdef _WIN32
  return static_cast<std::int64_t>(GetCurrentProcessId());
#else
  return getpid();
#endif
}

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

const Listener* find(const std::vector<Listener>& ls, const char* proto, int port) {
  for (const auto& l : ls) {
    if (l.Proto == proto && l.Port == port && l.PID == ourPid()) return &l;
  }
  return nullptr;
}

TEST(Discovery, FindsOurOwnListenersWithOwner) {
  namespace ip = boost::asio::ip;
  boost::asio::io_context io;
  ip::tcp::acceptor v4(io, ip::tcp::endpoint(ip::make_address("127.0.0.1"), 0));
  ip::tcp::acceptor v6(io, ip::tcp::endpoint(ip::make_address("::1"), 0));
  ip::udp::socket udp(io, ip::udp::endpoint(ip::make_address("127.0.0.1"), 0));

  auto found = listListeners();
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
    ASSERT_NE(l, nullptr) << w.proto << " " << w.port;
    EXPECT_EQ(l->Addr, w.addr);
    EXPECT_EQ(l->Process, baseName(path));
    EXPECT_EQ(l->Path, path);
  }
}

}  // namespace
}  // namespace kelvorn
