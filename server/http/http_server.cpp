// Listening and accepting. Admission past the cap is admission.cpp; the
// connections themselves are http_session.cpp and stream_session.cpp
// beside it.

#include <algorithm>
#include <charconv>
#include <system_error>
#include <thread>
#include <vector>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include "server/http/http_session.h"
#include "server/http/socket_options.h"
#include "server/http/transport.h"

namespace kelvorn {

namespace transport {

std::int64_t steadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace transport

using transport::AdmittedConnection;
using transport::HttpSession;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

HttpServer::HttpServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpServer::~HttpServer() = default;

namespace {

// Windows answers a port inside a range it reserves (Hyper-V, WSL2,
// Docker), or one held exclusively or by another account, with
// access-denied; Linux answers so for a port below the unprivileged start.
ListenError::Kind bindErrorKind(const boost::system::error_code& ec) {
  if (ec == asio::error::address_in_use) return ListenError::Kind::InUse;
  if (ec == asio::error::access_denied) return ListenError::Kind::AccessDenied;
  return ListenError::Kind::Other;
}

}  // namespace

std::expected<std::unique_ptr<HttpServer>, ListenError> HttpServer::listen(
    const std::string& addr) {
  using Kind = ListenError::Kind;
  auto colon = addr.rfind(':');
  if (colon == std::string::npos)
    return std::unexpected(
        ListenError(Kind::Other, "listen tcp " + addr + ": missing port in address"));
  std::string host = addr.substr(0, colon);
  int port = -1;
  std::string_view portText = std::string_view(addr).substr(colon + 1);
  auto [end, perr] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
  if (perr != std::errc() || end != portText.data() + portText.size() || port < 0 || port > 65535)
    return std::unexpected(ListenError(Kind::Other, "listen tcp " + addr + ": invalid port"));

  auto impl = std::make_unique<Impl>();
  boost::system::error_code ec;
  auto ip = asio::ip::make_address(host, ec);
  if (ec)
    return std::unexpected(ListenError(Kind::Other, "listen tcp " + addr + ": " + ec.message()));
  tcp::endpoint ep(ip, static_cast<unsigned short>(port));
  impl->acceptor.open(ep.protocol(), ec);
  if (ec) {
    return std::unexpected(
        ListenError(Kind::Other, "listen tcp " + addr + ": socket: " + ec.message()));
  }
  transport::prepareListener(impl->acceptor);
  impl->acceptor.bind(ep, ec);
  if (ec) {
    return std::unexpected(
        ListenError(bindErrorKind(ec), "listen tcp " + addr + ": bind: " + ec.message()));
  }
  impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    return std::unexpected(
        ListenError(bindErrorKind(ec), "listen tcp " + addr + ": listen: " + ec.message()));
  }
  impl->port = impl->acceptor.local_endpoint().port();
  return std::unique_ptr<HttpServer>(new HttpServer(std::move(impl)));
}

int HttpServer::port() const {
  return impl_->port;
}

std::size_t HttpServer::connections() const {
  std::lock_guard lock(impl_->mu);
  return impl_->open.size();
}

void HttpServer::Impl::accept() {
  acceptor.async_accept(asio::make_strand(ioc), [this](boost::system::error_code ec, tcp::socket sock) {
    if (stopping.load() || ec == asio::error::operation_aborted) return;
    if (ec) {
      // Out of descriptors, or a connection reset before it was taken:
      // give the system a moment rather than spinning.
      retry->expires_after(std::chrono::milliseconds(10));
      retry->async_wait([this](boost::system::error_code e) {
        if (!e) accept();
      });
      return;
    }
    admit(std::move(sock));
    accept();
  });
}

void HttpServer::Impl::closeAll() {
  boost::system::error_code ec;
  acceptor.close(ec);
  if (retry) retry->cancel();
  std::vector<std::shared_ptr<AdmittedConnection>> all;
  {
    std::lock_guard lock(mu);
    for (auto& [raw, weak] : open)
      if (auto sp = weak.lock()) all.push_back(sp);
  }
  for (auto& sp : all) asio::post(sp->executor(), [sp] { sp->close(); });
}

void HttpServer::Impl::forget(AdmittedConnection* c) {
  std::lock_guard lock(mu);
  open.erase(c);
}

bool HttpServer::Impl::handOver(AdmittedConnection* from,
                                const std::shared_ptr<AdmittedConnection>& to) {
  if (from->keyed()) to->markKeyed();
  to->markHeadSeen();
  std::lock_guard lock(mu);
  open.erase(from);
  if (stopping.load()) return false;
  open.emplace(to.get(), to);
  return true;
}

void HttpServer::serve(Site site) {
  serve(std::move(site), Limits{});
}

void HttpServer::serve(Site site, Limits limits) {
  Impl& s = *impl_;
  if (s.stopping.load() || s.serving.exchange(true)) return;
  s.limits = limits;
  s.site = std::make_shared<const Site>(std::move(site));
  s.pool.emplace(static_cast<std::size_t>(std::max(1, limits.workerThreads)));
  s.retry.emplace(s.ioc);
  s.accept();
  // stop() may have come between the check above and the first accept.
  if (s.stopping.load()) asio::post(s.ioc, [&s] { s.closeAll(); });
  std::vector<std::thread> extra;
  for (int i = 1; i < limits.ioThreads; ++i) {
    try {
      extra.emplace_back([&s] { s.ioc.run(); });
    } catch (const std::system_error&) {
      break;  // fewer I/O threads; the one below still serves
    }
  }
  s.ioc.run();
  for (auto& t : extra) t.join();
  // Handlers still running finish before serving is over; their replies go
  // nowhere.
  s.pool->join();
}

void HttpServer::stop() {
  if (impl_->stopping.exchange(true)) return;
  Impl* s = impl_.get();
  asio::post(s->ioc, [s] { s->closeAll(); });
}

}  // namespace kelvorn
