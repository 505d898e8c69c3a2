// What the transport's own files share: the server's state, and the
// connections it admits. Only the transport includes this file (and so
// Boost.Asio); everything above it sees server/http/http_server.h.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>

#include "server/http/http_server.h"

namespace kelvorn {

namespace transport {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

std::int64_t steadyNs();

// One admitted connection, whatever it carries. The admission cap looks at
// its phase and how long it has been in it; close() runs on the
// connection's own strand.
class AdmittedConnection : public std::enable_shared_from_this<AdmittedConnection> {
 public:
  // Idle: waiting for a request; Head: reading a head or a body; Busy: a
  // handler at work; Writing: a reply on its way (since: its last
  // progress); Stream: an event stream.
  enum class Phase { Idle, Head, Busy, Writing, Stream };

  // A connection counts as waiting from the moment it is accepted.
  AdmittedConnection() : born_(steadyNs()) { setPhase(Phase::Idle); }
  virtual ~AdmittedConnection() = default;
  virtual void close() = 0;
  virtual asio::any_io_executor executor() = 0;

  Phase phase() const { return phase_.load(); }
  std::int64_t since() const { return since_.load(); }
  // When it was accepted.
  std::int64_t born() const { return born_; }
  // Whether a request on it has carried the key: the user's, for good.
  bool keyed() const { return keyed_.load(); }
  void markKeyed() { keyed_.store(true); }
  // Whether it has sent a whole request head yet (before that its place is
  // only provisional).
  bool headSeen() const { return headSeen_.load(); }
  void markHeadSeen() { headSeen_.store(true); }

 protected:
  void setPhase(Phase p) {
    since_.store(steadyNs());
    phase_.store(p);
  }
  // A reply moved on: the time its client may stall counts from now.
  void progressed() { since_.store(steadyNs()); }

 private:
  std::atomic<Phase> phase_{Phase::Idle};
  std::atomic<std::int64_t> since_{0};
  const std::int64_t born_;
  std::atomic<bool> keyed_{false};
  std::atomic<bool> headSeen_{false};
};

}  // namespace transport

struct HttpServer::Impl {
  transport::asio::io_context ioc;
  transport::tcp::acceptor acceptor{ioc};
  int port = 0;
  std::atomic<bool> stopping{false};
  std::atomic<bool> serving{false};
  Limits limits;
  std::shared_ptr<const Site> site;
  std::optional<transport::asio::thread_pool> pool;
  std::optional<transport::asio::steady_timer> retry;

  mutable std::mutex mu;
  // Every open connection.
  std::map<transport::AdmittedConnection*, std::weak_ptr<transport::AdmittedConnection>> open;

  void accept();
  void admit(transport::tcp::socket sock);
  // The place of a connection that has sent a whole head (keyed: it
  // carried the key): false when it has none and must close.
  bool placeAfterHead(transport::AdmittedConnection* c, bool keyed);
  // Keyless connections that have sent a head may hold this many places.
  std::size_t keylessPlaces() const;
  void closeAll();
  // A connection that has closed leaves the count.
  void forget(transport::AdmittedConnection* c);
  // A connection that passes its socket on (to an event stream) is replaced
  // by the one that takes it; false while stopping, when the newcomer must
  // close instead.
  bool handOver(transport::AdmittedConnection* from, const std::shared_ptr<transport::AdmittedConnection>& to);
};

}  // namespace kelvorn
