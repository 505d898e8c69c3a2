// The Boost.Beast transport of the loopback interface: a blocking acceptor
// and one thread per connection, so a slow client only ever holds up its
// own thread. Everything above this file sees Request and Response only.

#include <atomic>
#include <charconv>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include "core/text.h"
#include "server/endpoints.h"
#include "server/http.h"
#include "server/reply.h"

namespace kelvorn {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

// Bytes of a too-large body that are still read and thrown away so the
// reply reaches the client; past this the connection is simply closed.
constexpr std::size_t kDrainLimit = 8u << 20;
constexpr std::uint32_t kHeaderLimit = 64 * 1024;

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> percentDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    if (i + 2 >= s.size()) return std::nullopt;
    int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

// Splits the request target into the Host it names (absolute form only)
// and its decoded path.
bool splitTarget(std::string_view target, std::string& authority, std::string& path) {
  for (std::string_view scheme : {"http://", "https://"}) {
    if (target.size() > scheme.size() && asciiLower(target.substr(0, scheme.size())) == scheme) {
      target.remove_prefix(scheme.size());
      auto slash = target.find_first_of("/?#");
      authority = std::string(target.substr(0, slash));
      target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
      if (!target.starts_with('/')) target = "/";
      break;
    }
  }
  std::string_view raw = target.substr(0, target.find_first_of("?#"));
  auto decoded = percentDecode(raw);
  if (!decoded) return false;
  path = std::move(*decoded);
  return true;
}

void writeRaw(tcp::socket& sock, std::string_view text) {
  boost::system::error_code ec;
  asio::write(sock, asio::buffer(text.data(), text.size()), ec);
}

void refuseMalformed(tcp::socket& sock, std::string_view why) {
  std::string body = "400 Bad Request";
  if (!why.empty()) body += std::string(": ") + std::string(why);
  writeRaw(sock,
           "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\n"
           "Connection: close\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n\r\n" + body);
}

void shutdownQuietly(tcp::socket& sock) {
  boost::system::error_code ec;
  sock.shutdown(tcp::socket::shutdown_both, ec);
}

}  // namespace

struct HttpServer::Impl {
  asio::io_context ioc;
  tcp::acceptor acceptor{ioc};
  int port = 0;
  std::atomic<bool> stopping{false};
  std::mutex mu;
  std::condition_variable idle;
  std::set<tcp::socket*> open;  // connections to cut when serving stops
  std::size_t active = 0;

  void session(tcp::socket& sock, const Handler& handler);
  bool exchange(tcp::socket& sock, beast::flat_buffer& buf, const Handler& handler);
};

HttpServer::HttpServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpServer::~HttpServer() = default;

std::expected<std::unique_ptr<HttpServer>, std::string> HttpServer::listen(
    const std::string& addr) {
  auto colon = addr.rfind(':');
  if (colon == std::string::npos)
    return std::unexpected("listen tcp " + addr + ": missing port in address");
  std::string host = addr.substr(0, colon);
  int port = -1;
  std::string_view portText = std::string_view(addr).substr(colon + 1);
  auto [end, perr] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
  if (perr != std::errc() || end != portText.data() + portText.size() || port < 0 || port > 65535)
    return std::unexpected("listen tcp " + addr + ": invalid port");

  auto impl = std::make_unique<Impl>();
  boost::system::error_code ec;
  auto ip = asio::ip::make_address(host, ec);
  if (ec) return std::unexpected("listen tcp " + addr + ": " + ec.message());
  tcp::endpoint ep(ip, static_cast<unsigned short>(port));
  impl->acceptor.open(ep.protocol(), ec);
  if (ec) return std::unexpected("listen tcp " + addr + ": socket: " + ec.message());
#ifndef _WIN32
  // Lets a restart bind while old connections linger in TIME_WAIT; it never
  // lets two live listeners share the port. (On Windows the same option
  // would let a second copy steal the port, so it stays off there.)
  impl->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
#endif
  impl->acceptor.bind(ep, ec);
  if (ec) return std::unexpected("listen tcp " + addr + ": bind: " + ec.message());
  impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return std::unexpected("listen tcp " + addr + ": listen: " + ec.message());
  impl->port = impl->acceptor.local_endpoint().port();
  return std::unique_ptr<HttpServer>(new HttpServer(std::move(impl)));
}

int HttpServer::port() const {
  return impl_->port;
}

void HttpServer::serve(Handler handler) {
  auto shared = std::make_shared<const Handler>(std::move(handler));
  Impl& s = *impl_;
  while (!s.stopping.load()) {
    tcp::socket sock(s.ioc);
    boost::system::error_code ec;
    s.acceptor.accept(sock, ec);
    if (s.stopping.load()) break;
    if (ec) {
      // Out of descriptors or a connection reset before it was taken:
      // give the system a moment rather than spinning.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    sock.set_option(tcp::no_delay(true), ec);
    {
      std::lock_guard lock(s.mu);
      ++s.active;
    }
    try {
      // The socket dies before the count drops: once serve() has seen the
      // last connection end, nothing may touch the io_context any more.
      auto conn = std::make_unique<tcp::socket>(std::move(sock));
      std::thread([&s, shared, conn = std::move(conn)]() mutable {
        {
          std::lock_guard lock(s.mu);
          s.open.insert(conn.get());
        }
        if (!s.stopping.load()) s.session(*conn, *shared);
        std::lock_guard lock(s.mu);
        s.open.erase(conn.get());
        conn.reset();
        --s.active;
        s.idle.notify_all();
      }).detach();
    } catch (const std::system_error&) {
      // No thread for this connection: it is dropped, the server lives on.
      std::lock_guard lock(s.mu);
      --s.active;
    }
  }
  boost::system::error_code ec;
  s.acceptor.close(ec);
  std::unique_lock lock(s.mu);
  for (tcp::socket* c : s.open) shutdownQuietly(*c);
  s.idle.wait(lock, [&] { return s.active == 0; });
}

void HttpServer::stop() {
  if (impl_->stopping.exchange(true)) return;
  // A blocking accept is woken by a connection of our own.
  asio::io_context ioc;
  tcp::socket wake(ioc);
  boost::system::error_code ec;
  wake.connect(
      tcp::endpoint(asio::ip::address_v4::loopback(), static_cast<unsigned short>(impl_->port)),
      ec);
  std::lock_guard lock(impl_->mu);
  for (tcp::socket* c : impl_->open) shutdownQuietly(*c);
}

void HttpServer::Impl::session(tcp::socket& sock, const Handler& handler) {
  beast::flat_buffer buf;
  while (!stopping.load() && exchange(sock, buf, handler)) {
  }
  shutdownQuietly(sock);
}

// Reads one request, answers it, and says whether the connection stays
// open for the next one.
bool HttpServer::Impl::exchange(tcp::socket& sock, beast::flat_buffer& buf,
                                const Handler& handler) {
  http::request_parser<http::buffer_body> parser;
  parser.header_limit(kHeaderLimit);
  parser.body_limit(boost::none);  // the limit is ours: keep 1 MiB, drain the rest
  boost::system::error_code ec;
  http::read_header(sock, buf, parser, ec);
  if (ec == http::error::end_of_stream || ec == asio::error::eof) return false;
  if (ec) {
    if (ec.category() == http::make_error_code(http::error::bad_method).category() &&
        ec != http::error::partial_message)
      refuseMalformed(sock, ec == http::error::header_limit ? "headers too large" : "");
    return false;
  }

  auto& head = parser.get();
  Request req;
  req.method = std::string(head.method_string());
  std::size_t hosts = 0;
  for (const auto& field : head) {
    req.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    if (asciiLower(field.name_string()) == "host") ++hosts;
  }
  std::string authority;
  if (!splitTarget(head.target(), authority, req.path)) {
    refuseMalformed(sock, "invalid URL escape");
    return false;
  }
  if (hosts > 1) {
    refuseMalformed(sock, "too many Host headers");
    return false;
  }
  if (!authority.empty()) {
    // An absolute target names the host the client meant; it is the one
    // the guard must see.
    std::erase_if(req.headers, [](const auto& h) { return asciiLower(h.first) == "host"; });
    req.headers.emplace_back("Host", authority);
  }

  if (!parser.is_done() && asciiLower(req.header("Expect")) == "100-continue")
    writeRaw(sock, "HTTP/1.1 100 Continue\r\n\r\n");

  bool drained = true;
  std::size_t seen = 0;
  char chunk[16384];
  while (!parser.is_done()) {
    parser.get().body().data = chunk;
    parser.get().body().size = sizeof chunk;
    http::read(sock, buf, parser, ec);
    if (ec == http::error::need_buffer) ec = {};
    if (ec) return false;  // the client went away mid-body
    std::size_t n = sizeof chunk - parser.get().body().size;
    if (req.body.size() < kBodyLimit) {
      std::size_t keep = std::min(n, kBodyLimit - req.body.size());
      req.body.append(chunk, keep);
      if (keep < n) req.bodyTooLarge = true;
    } else if (n > 0) {
      req.bodyTooLarge = true;
    }
    seen += n;
    if (seen > kBodyLimit + kDrainLimit && !parser.is_done()) {
      drained = false;
      break;
    }
  }

  Response res;
  try {
    handler(req, res);
  } catch (...) {
    // Handlers answer errors as values; this is only a last line so a
    // stray exception costs one reply, never the process.
    res = Response{};
    plainError(res, 500, "internal error");
  }

  http::response<http::string_body> reply;
  reply.version(head.version() == 10 ? 10 : 11);
  reply.result(static_cast<unsigned>(res.status));
  for (auto& [name, value] : res.headers) reply.insert(name, value);
  bool keep = parser.keep_alive() && drained && !stopping.load();
  reply.keep_alive(keep);
  reply.content_length(res.body.size());
  if (req.method != "HEAD") reply.body() = std::move(res.body);
  http::write(sock, reply, ec);
  return keep && !ec;
}

struct HttpClient::Impl {
  asio::io_context ioc;
  tcp::socket sock{ioc};
  beast::flat_buffer buf;
};

HttpClient::HttpClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpClient::~HttpClient() = default;

std::expected<std::unique_ptr<HttpClient>, std::string> HttpClient::connect(int port) {
  auto impl = std::make_unique<Impl>();
  boost::system::error_code ec;
  impl->sock.connect(
      tcp::endpoint(asio::ip::address_v4::loopback(), static_cast<unsigned short>(port)), ec);
  if (ec) return std::unexpected("connect: " + ec.message());
  impl->sock.set_option(tcp::no_delay(true), ec);
  return std::unique_ptr<HttpClient>(new HttpClient(std::move(impl)));
}

std::expected<void, std::string> HttpClient::send(std::string_view raw) {
  boost::system::error_code ec;
  asio::write(impl_->sock, asio::buffer(raw.data(), raw.size()), ec);
  if (ec) return std::unexpected("write: " + ec.message());
  return {};
}

std::expected<Response, std::string> HttpClient::receive(bool forHead) {
  http::response_parser<http::string_body> parser;
  parser.body_limit(64u << 20);
  parser.skip(forHead);
  boost::system::error_code ec;
  http::read(impl_->sock, impl_->buf, parser, ec);
  if (ec) return std::unexpected("read: " + ec.message());
  auto msg = parser.release();
  Response res;
  res.status = static_cast<int>(msg.result_int());
  res.version = static_cast<int>(msg.version());
  for (const auto& field : msg)
    res.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  res.body = std::move(msg.body());
  return res;
}

std::expected<Response, std::string> HttpClient::request(
    std::string_view method, std::string_view target,
    const std::vector<std::pair<std::string, std::string>>& headers, std::string_view body) {
  std::string raw = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\n";
  for (const auto& [k, v] : headers) raw += k + ": " + v + "\r\n";
  if (!body.empty() || method == "POST")
    raw += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  raw += "\r\n";
  raw += body;
  if (auto r = send(raw); !r) return std::unexpected(r.error());
  return receive(method == "HEAD");
}

bool HttpClient::closedByPeer(int waitMs) {
  if (impl_->buf.size() > 0) return false;
  // A bounded wait: a test that expects a close must not hang on a server
  // that keeps the connection open.
  boost::system::error_code ec;
  impl_->sock.non_blocking(true, ec);
  char c;
  for (int waited = 0; waited <= waitMs; waited += 10) {
    std::size_t n = impl_->sock.read_some(asio::buffer(&c, 1), ec);
    if (n > 0) {
      auto space = impl_->buf.prepare(1);
      *static_cast<char*>(space.data()) = c;
      impl_->buf.commit(1);
      impl_->sock.non_blocking(false, ec);
      return false;
    }
    if (ec == asio::error::would_block || ec == asio::error::try_again) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    impl_->sock.non_blocking(false, ec);
    return true;  // end of stream or reset
  }
  impl_->sock.non_blocking(false, ec);
  return false;
}

}  // namespace kelvorn
