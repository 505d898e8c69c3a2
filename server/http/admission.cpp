// Admission: the cap on open connections, and who makes room past it.

#include <algorithm>
#include <chrono>
#include <memory>

#include <boost/asio/post.hpp>

#include "server/http/http_session.h"
#include "server/http/transport.h"

namespace kelvorn {

using transport::AdmittedConnection;
using transport::HttpSession;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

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

}  // namespace kelvorn
