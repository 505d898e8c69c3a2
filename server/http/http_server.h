// The loopback listener and its transport: a listening socket bound before
// anything else starts, so that a second copy of Kelvorn can tell that the
// port is taken, and asynchronous sessions with hard limits on time and
// connections, so that a slow or hostile local client never holds up the
// page's own requests.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <string>

#include "server/http/message.h"

namespace kelvorn {

// Why the listening socket could not be had. The kind decides what a start
// does next; the message is for people.
struct ListenError {
  enum class Kind {
    InUse,         // another socket holds the address
    AccessDenied,  // the system refuses the port (reserved, privileged, held exclusively)
    Other,         // a malformed address, no sockets, ...
  };
  Kind kind = Kind::Other;
  std::string message;
};

class HttpServer {
 public:
  struct Limits {
    std::chrono::milliseconds headTimeout{10'000};    // first byte to the end of the head
    std::chrono::milliseconds idleTimeout{30'000};    // keep-alive wait for the next request
    std::chrono::milliseconds ioTimeout{30'000};      // reading a body, writing a reply
    std::chrono::milliseconds streamComment{14'000};  // the quiet line on event streams
    // Open at once, event streams included. Connections without the key
    // hold at most three quarters of them; past the cap a connection
    // still sending its first head may stay a moment, until its head says
    // whether it is the user's (server/http/http_server.cpp).
    std::size_t maxConnections = 256;
    std::size_t bodyLimit = kRequestBodyLimit;        // of a request body, kept for the handler
    // A reply that makes no progress this long (a client that does not
    // read) no longer holds its place against the cap.
    std::chrono::milliseconds stalledWrite{2'000};
    int ioThreads = 1;  // one: no hand-offs between I/O threads on a 2-core machine
    int workerThreads = 4;
  };

  // Binds "127.0.0.1:PORT" (port 0 picks a free one). On Windows no other
  // socket may share the port afterwards, not even one of the same user.
  static std::expected<std::unique_ptr<HttpServer>, ListenError> listen(const std::string& addr);
  ~HttpServer();
  int port() const;
  // Serves requests until the process ends or stop() is called; returns when
  // serving has stopped. Each request is answered by the route the tree
  // hands back, on the thread the route asks for.
  void serve(Site site);
  void serve(Site site, Limits limits);
  void stop();
  // Connections open now (for tests and figures).
  std::size_t connections() const;

  struct Impl;  // the transport's own state, known only to its source files

 private:
  explicit HttpServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace kelvorn
