// Listening, accepting and admission: the cap on open connections, and who
// makes room past it. The connections themselves are http_session.cpp
// and stream_session.cpp beside it.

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

namespace {

// Whether a connection may be cut to make room for a newcomer: it waits for
// its client (the next request, the rest of a head or a body), or its reply
// has made no progress for a while. Event streams and handlers at work keep
// their place.
bool waitsForItsClient(const AdmittedConnection& c, std::int64_t now, std::int64_t stalled) {
  const AdmittedConnection::Phase phase = c.phase();
  return phase == AdmittedConnection::Phase::Idle || phase == AdmittedConnection::Phase::Head ||
         (phase == AdmittedConnection::Phase::Writing && now - c.since() >= stalled);
}

}  // namespace

std::size_t HttpServer::Impl::keylessPlaces() const {
  return std::max<std::size_t>(1, limits.maxConnections * 3 / 4);
}

// Admission happens twice. At accept nobody knows yet whose a connection
// is: at the cap, the keyless connection that has waited longest for its
// client makes room, and when none waits, the newcomer is let in over the
// cap for as long as it takes to send its head (a few at once). When its
// head comes (placeAfterHead), a keyed one always keeps its place and a
// keyless one only within the keyless share. So however another account
// fills the cap, the user's keyed request gets in.
void HttpServer::Impl::admit(tcp::socket sock) {
  boost::system::error_code ec;
  sock.set_option(tcp::no_delay(true), ec);
  std::shared_ptr<AdmittedConnection> victim;
  bool full = false;
  {
    std::lock_guard lock(mu);
    if (open.size() >= limits.maxConnections) {
      const std::int64_t now = transport::steadyNs();
      const std::int64_t stalled =
          std::chrono::duration_cast<std::chrono::nanoseconds>(limits.stalledWrite).count();
      for (auto& [raw, weak] : open) {
        auto sp = weak.lock();
        if (!sp || sp->keyed() || !waitsForItsClient(*sp, now, stalled)) continue;
        if (!victim || sp->since() < victim->since()) victim = sp;
      }
      if (victim) {
        open.erase(victim.get());
      } else {
        // Provisional places beyond the cap, for heads still to come.
        full = open.size() >=
               limits.maxConnections + std::max<std::size_t>(4, limits.maxConnections / 8);
      }
    }
  }
  if (victim) asio::post(victim->executor(), [victim] { victim->close(); });
  if (full) {
    sock.close(ec);
    return;
  }
  auto session = std::make_shared<HttpSession>(*this, std::move(sock));
  {
    std::lock_guard lock(mu);
    open.emplace(session.get(), session);
  }
  asio::post(session->executor(), [session] { session->start(); });
}

bool HttpServer::Impl::placeAfterHead(AdmittedConnection* c, bool keyed) {
  if (keyed) c->markKeyed();
  const bool firstHead = !c->headSeen();
  c->markHeadSeen();
  std::shared_ptr<AdmittedConnection> victim;
  bool place = true;
  {
    std::lock_guard lock(mu);
    if (c->keyed()) {
      // Over the cap (it came in on a provisional place): the oldest
      // keyless connection goes, whatever it is doing.
      if (open.size() <= limits.maxConnections) return true;
      for (auto& [raw, weak] : open) {
        auto sp = weak.lock();
        if (!sp || sp.get() == c || sp->keyed()) continue;
        if (!victim || sp->born() < victim->born()) victim = sp;
      }
      // Every other place is the user's too: the one that has waited
      // longest for its client makes room, as any connection would.
      if (!victim) {
        const std::int64_t now = transport::steadyNs();
        const std::int64_t stalled =
            std::chrono::duration_cast<std::chrono::nanoseconds>(limits.stalledWrite).count();
        for (auto& [raw, weak] : open) {
          auto sp = weak.lock();
          if (!sp || sp.get() == c || !waitsForItsClient(*sp, now, stalled)) continue;
          if (!victim || sp->since() < victim->since()) victim = sp;
        }
      }
    } else {
      std::size_t keyless = 0;
      for (auto& [raw, weak] : open) {
        auto sp = weak.lock();
        if (sp && sp.get() != c && !sp->keyed() && sp->headSeen()) ++keyless;
      }
      // A keyless connection already counted keeps its place; a new one
      // needs room in the keyless share and under the cap.
      if (!firstHead && open.size() <= limits.maxConnections) return true;
      if (keyless < keylessPlaces() && open.size() <= limits.maxConnections) return true;
      // Room is made only among the keyless connections that have sent a
      // head: one still sending its first may be the user's.
      const std::int64_t now = transport::steadyNs();
      const std::int64_t stalled =
          std::chrono::duration_cast<std::chrono::nanoseconds>(limits.stalledWrite).count();
      for (auto& [raw, weak] : open) {
        auto sp = weak.lock();
        if (!sp || sp.get() == c || sp->keyed() || !sp->headSeen() ||
            !waitsForItsClient(*sp, now, stalled))
          continue;
        if (!victim || sp->since() < victim->since()) victim = sp;
      }
      place = victim != nullptr;
    }
    if (victim) open.erase(victim.get());
  }
  if (victim) asio::post(victim->executor(), [victim] { victim->close(); });
  return place;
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
