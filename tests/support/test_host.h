// Test-only: listeners of a few kinds on a loopback test host, for the
// remote scan's tests and the /api/lan tests. Header-only so that no library
// carries Boost.Asio.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include <boost/asio.hpp>

#include "probe/catalogue.h"
#include "probe/probe.h"

namespace kelvorn::testhost {

namespace asio = boost::asio;
using asio::awaitable;
using asio::ip::tcp;
using namespace std::chrono_literals;

inline constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

// The test host: 127.0.0.2 where the system routes it to loopback (Linux
// does for all of 127/8), so the listeners stand apart from 127.0.0.1.
inline std::string testAddress() {
  asio::io_context io;
  tcp::acceptor probe(io);
  boost::system::error_code ec;
  probe.open(tcp::v4(), ec);
  if (!ec) probe.bind({asio::ip::make_address_v4("127.0.0.2"), 0}, ec);
  return ec ? "127.0.0.1" : "127.0.0.2";
}

inline std::string page(std::string_view title) {
  std::string body = "<!doctype html><html><head><title>" + std::string(title) +
                     "</title></head><body>hello</body></html>";
  return "HTTP/1.1 200 OK\r\nServer: TestSrv/1.0\r\nContent-Type: text/html\r\n"
         "Connection: close\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

// How many requests a late web server has answered.
struct Served {
  std::atomic<int> count{0};
};

// What a listener that is only connected to has seen.
struct Witness {
  std::atomic<int> closed{0};
  std::atomic<std::size_t> bytes{0};
};

inline awaitable<void> answer(tcp::socket s, std::string response) {
  asio::streambuf buf;
  auto [ec, n] = co_await asio::async_read_until(s, buf, "\r\n\r\n", kTuple);
  if (ec) co_return;
  co_await asio::async_write(s, asio::buffer(response), kTuple);
  s.shutdown(tcp::socket::shutdown_send, ec);
}

// Answers after a pause, so that the scanner's probes overlap.
inline awaitable<void> answerLate(tcp::socket s, std::string response, std::shared_ptr<Served> g) {
  asio::streambuf buf;
  auto [ec, n] = co_await asio::async_read_until(s, buf, "\r\n\r\n", kTuple);
  if (ec) co_return;
  asio::steady_timer pause(s.get_executor(), 50ms);
  co_await pause.async_wait(kTuple);
  ++g->count;
  co_await asio::async_write(s, asio::buffer(response), kTuple);
  s.shutdown(tcp::socket::shutdown_send, ec);
}

inline awaitable<void> witness(tcp::socket s, std::shared_ptr<Witness> w) {
  std::array<char, 512> buf;
  for (;;) {
    auto [ec, n] = co_await s.async_read_some(asio::buffer(buf), kTuple);
    w->bytes += n;
    if (ec) break;
  }
  ++w->closed;
}

template <typename Serve>
awaitable<void> acceptLoop(tcp::acceptor a, Serve serve) {
  for (;;) {
    auto [ec, s] = co_await a.async_accept(kTuple);
    if (ec) co_return;
    asio::co_spawn(a.get_executor(), serve(std::move(s)), asio::detached);
  }
}

// Listeners of a few kinds on the test address, served by one thread.
class TestHost {
 public:
  TestHost() : addr_(asio::ip::make_address(testAddress())) {
    thread_ = std::thread([this] { io_.run(); });
  }
  ~TestHost() {
    guard_.reset();
    io_.stop();
    thread_.join();
  }

  std::string host() const { return addr_.to_string(); }

  // A web page with the title.
  int web(std::string title) {
    return serve(0, [r = page(title)](tcp::socket s) { return answer(std::move(s), r); });
  }
  // A web page that answers after a pause, counted by the gauge.
  int lateWeb(std::shared_ptr<Served> g) {
    return serve(0,
                 [r = page("late"), g](tcp::socket s) { return answerLate(std::move(s), r, g); });
  }
  // Accepts and hangs up at once: open, but no HTTP.
  int closer() {
    return serve(0, [](tcp::socket s) -> awaitable<void> {
      s.close();
      co_return;
    });
  }
  // Records what a client sends; port is fixed (a catalogue port) or 0.
  int listenOnly(int port, std::shared_ptr<Witness> w) {
    return serve(port, [w](tcp::socket s) { return witness(std::move(s), w); });
  }
  // A port that is taken but not listening, so connections are refused.
  int refused() {
    auto& s = idle_.emplace_back(io_);
    s.open(addr_.is_v4() ? tcp::v4() : tcp::v6());
    s.bind({addr_, 0});
    return s.local_endpoint().port();
  }

 private:
  template <typename Serve>
  int serve(int port, Serve fn) {
    for (;;) {
      tcp::acceptor a(io_);
      boost::system::error_code ec;
      a.open(addr_.is_v4() ? tcp::v4() : tcp::v6(), ec);
      if (!ec) a.bind({addr_, static_cast<unsigned short>(port)}, ec);
      if (!ec) a.listen(asio::socket_base::max_listen_connections, ec);
      if (ec) return 0;
      int got = a.local_endpoint().port();
      // A picked port that the catalogue knows would be probed by its
      // catalogue rules instead of the ones under test.
      if (port == 0 && lookupPort(got).found) continue;
      asio::co_spawn(io_, acceptLoop(std::move(a), std::move(fn)), asio::detached);
      return got;
    }
  }

  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_{io_.get_executor()};
  asio::ip::address addr_;
  std::list<tcp::socket> idle_;
  std::thread thread_;
};

}  // namespace kelvorn::testhost
