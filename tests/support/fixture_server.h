// Test-only: a small scripted TCP/HTTP server on 127.0.0.1 for the probe
// tests. Each accepted connection runs the test's handler on its own
// thread; the server counts what it sees.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kelvorn::testing {

// A byte stream over one accepted socket (plain, or TLS where available).
class FixtureStream {
 public:
  virtual ~FixtureStream() = default;
  virtual long read(char* buf, std::size_t len) = 0;  // <= 0: closed or failed
  virtual long write(const char* buf, std::size_t len) = 0;
};

// TLS with a freshly made self-signed certificate; null where the test
// build has no TLS server.
std::unique_ptr<FixtureStream> tlsServerStream(std::intptr_t sock);
bool tlsFixtureAvailable();

class FixtureServer;

class FixtureConn {
 public:
  FixtureConn(FixtureServer& server, std::unique_ptr<FixtureStream> stream)
      : server_(server), stream_(std::move(stream)) {}
  // The request head up to its blank line; empty when the peer closed or
  // sent nothing that ends a head.
  std::string readHead();
  // Reads until the peer closes; returns the bytes read meanwhile.
  std::size_t drain();
  bool send(std::string_view bytes);
  // Sleeps, or returns early once the server is stopping; false then.
  bool pause(std::chrono::milliseconds d);
  bool stopping() const;

 private:
  FixtureServer& server_;
  std::unique_ptr<FixtureStream> stream_;
};

class FixtureServer {
 public:
  using Handler = std::function<void(FixtureConn&)>;
  // Listens on 127.0.0.1, or on ::1 with ipv6; throws when it cannot. Port 0
  // draws a free port that the catalogue does not know; a fixed port is for
  // the tests of catalogued ports, inside the test run's own namespace.
  explicit FixtureServer(Handler handler, bool tls = false, bool ipv6 = false, int fixedPort = 0);
  ~FixtureServer();
  FixtureServer(const FixtureServer&) = delete;
  FixtureServer& operator=(const FixtureServer&) = delete;

  int port() const { return port_; }
  // Every request head received so far, in order of arrival.
  std::vector<std::string> heads() const;
  int accepted() const { return accepted_.load(); }

  // Internal, for FixtureConn.
  void recordHead(const std::string& head);
  bool isStopping() const { return stopping_.load(); }

 private:
  void acceptLoop();

  Handler handler_;
  bool tls_;
  std::intptr_t listen_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> accepted_{0};
  mutable std::mutex mu_;
  std::vector<std::string> heads_;
  std::vector<std::intptr_t> open_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

// A complete HTTP/1.1 response with Content-Length and Connection: close.
std::string httpResponse(int status, std::string_view body, std::string_view extraHeaders = {});

// A handler for a server that reads the request and then never answers
// within any probe's patience.
inline void neverAnswers(FixtureConn& c) {
  c.readHead();
  c.pause(std::chrono::seconds(60));
}

// Sets or clears an environment variable for the running test.
void setEnvVar(const char* name, const char* value);

}  // namespace kelvorn::testing
