#include "server/http/loopback_client.h"

#include <chrono>
#include <thread>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

namespace kelvorn {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

}  // namespace

struct LoopbackClient::Impl {
  asio::io_context ioc;
  tcp::socket sock{ioc};
  beast::flat_buffer buf;
};

LoopbackClient::LoopbackClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
LoopbackClient::~LoopbackClient() = default;

std::expected<std::unique_ptr<LoopbackClient>, std::string> LoopbackClient::connect(int port) {
  auto impl = std::make_unique<Impl>();
  boost::system::error_code ec;
  impl->sock.connect(
      tcp::endpoint(asio::ip::address_v4::loopback(), static_cast<unsigned short>(port)), ec);
  if (ec) return std::unexpected("connect: " + ec.message());
  impl->sock.set_option(tcp::no_delay(true), ec);
  return std::unique_ptr<LoopbackClient>(new LoopbackClient(std::move(impl)));
}

std::expected<void, std::string> LoopbackClient::send(std::string_view raw) {
  boost::system::error_code ec;
  asio::write(impl_->sock, asio::buffer(raw.data(), raw.size()), ec);
  if (ec) return std::unexpected("write: " + ec.message());
  return {};
}

std::expected<Response, std::string> LoopbackClient::receive(bool forHead) {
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

std::expected<Response, std::string> LoopbackClient::request(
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

bool LoopbackClient::closedByPeer(int waitMs) {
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

std::expected<std::string, std::string> LoopbackClient::readUntil(std::string_view marker, int waitMs) {
  auto& buf = impl_->buf;
  auto text = [&] {
    auto data = buf.data();
    return std::string_view(static_cast<const char*>(data.data()), data.size());
  };
  boost::system::error_code ec;
  impl_->sock.non_blocking(true, ec);
  std::string error = "timed out";
  for (int waited = 0;;) {
    if (auto at = text().find(marker); at != std::string_view::npos) {
      std::string out(text().substr(0, at + marker.size()));
      buf.consume(out.size());
      impl_->sock.non_blocking(false, ec);
      return out;
    }
    auto space = buf.prepare(4096);
    std::size_t n = impl_->sock.read_some(space, ec);
    if (n > 0) {
      buf.commit(n);
      continue;
    }
    if (ec != asio::error::would_block && ec != asio::error::try_again) {
      error = "read: " + ec.message();
      break;
    }
    if (waited >= waitMs) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    waited += 5;
  }
  impl_->sock.non_blocking(false, ec);
  return std::unexpected(error);
}

}  // namespace kelvorn
