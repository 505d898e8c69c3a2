// The scripted test server behind the probe tests (no tests of its own).
#include "probe/catalogue.h"
#include "tests/support/fixture_server.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#include <cstdlib>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cstdlib>
#endif

#include <stdexcept>

#include "probe/probe.h"

namespace kelvorn::testing {
namespace {

#ifdef _WIN32
using Sock = SOCKET;
constexpr Sock kNoSock = INVALID_SOCKET;
void closeSock(Sock s) {
  closesocket(s);
}
void shutdownSock(Sock s) {
  shutdown(s, SD_BOTH);
}
struct WinsockUp {
  WinsockUp() {
    WSADATA d;
    WSAStartup(MAKEWORD(2, 2), &d);
  }
};
#else
using Sock = int;
constexpr Sock kNoSock = -1;
void closeSock(Sock s) {
  ::close(s);
}
void shutdownSock(Sock s) {
  ::shutdown(s, SHUT_RDWR);
}
#endif

class PlainStream final : public FixtureStream {
 public:
  explicit PlainStream(Sock s) : s_(s) {}
  long read(char* buf, std::size_t len) override {
    return static_cast<long>(::recv(s_, buf, static_cast<int>(len), 0));
  }
  long write(const char* buf, std::size_t len) override {
#ifdef _WIN32
    return static_cast<long>(::send(s_, buf, static_cast<int>(len), 0));
#else
    return static_cast<long>(::send(s_, buf, len, MSG_NOSIGNAL));
#endif
  }

 private:
  Sock s_;
};

}  // namespace

std::string FixtureConn::readHead() {
  std::string head;
  char buf[1024];
  while (head.find("\r\n\r\n") == std::string::npos) {
    long n = stream_->read(buf, sizeof buf);
    if (n <= 0) return {};
    head.append(buf, static_cast<std::size_t>(n));
  }
  head.resize(head.find("\r\n\r\n") + 4);
  server_.recordHead(head);
  return head;
}

std::size_t FixtureConn::drain() {
  std::size_t total = 0;
  char buf[1024];
  while (true) {
    long n = stream_->read(buf, sizeof buf);
    if (n <= 0) return total;
    total += static_cast<std::size_t>(n);
  }
}

bool FixtureConn::send(std::string_view bytes) {
  while (!bytes.empty()) {
    if (stopping()) return false;
    long n = stream_->write(bytes.data(), bytes.size());
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool FixtureConn::pause(std::chrono::milliseconds d) {
  auto until = std::chrono::steady_clock::now() + d;
  while (std::chrono::steady_clock::now() < until) {
    if (stopping()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return !stopping();
}

bool FixtureConn::stopping() const {
  return server_.isStopping();
}

FixtureServer::FixtureServer(Handler handler, bool tls, bool ipv6, int fixedPort)
    : handler_(std::move(handler)), tls_(tls) {
#ifdef _WIN32
  static WinsockUp up;
#endif
  // A port from the known-port catalogue would change what the probe does
  // with it; such a draw is put back.
  for (int attempt = 0; attempt < 20 && listen_ == -1; ++attempt) {
    Sock s = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    if (s == kNoSock) throw std::runtime_error("socket");
    sockaddr_storage st{};
    socklen_t len = ipv6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    if (ipv6) {
      auto* a6 = reinterpret_cast<sockaddr_in6*>(&st);
      a6->sin6_family = AF_INET6;
      a6->sin6_addr = in6addr_loopback;
      a6->sin6_port = htons(static_cast<std::uint16_t>(fixedPort));
    } else {
      auto* a4 = reinterpret_cast<sockaddr_in*>(&st);
      a4->sin_family = AF_INET;
      a4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a4->sin_port = htons(static_cast<std::uint16_t>(fixedPort));
    }
    auto* sa = reinterpret_cast<sockaddr*>(&st);
    if (::bind(s, sa, len) != 0 || ::listen(s, 128) != 0 || ::getsockname(s, sa, &len) != 0) {
      closeSock(s);
      throw std::runtime_error("bind");
    }
    int port = ipv6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&st)->sin6_port)
                    : ntohs(reinterpret_cast<sockaddr_in*>(&st)->sin_port);
    if (fixedPort == 0 && lookupPort(port).found) {
      closeSock(s);
      continue;
    }
    listen_ = static_cast<std::intptr_t>(s);
    port_ = port;
  }
  acceptor_ = std::thread([this] { acceptLoop(); });
}

FixtureServer::~FixtureServer() {
  stopping_ = true;
  shutdownSock(static_cast<Sock>(listen_));
  closeSock(static_cast<Sock>(listen_));
  acceptor_.join();
  {
    std::lock_guard lock(mu_);
    for (auto s : open_) shutdownSock(static_cast<Sock>(s));
  }
  for (auto& w : workers_) w.join();
}

void FixtureServer::acceptLoop() {
  while (!stopping_) {
    Sock c = ::accept(static_cast<Sock>(listen_), nullptr, nullptr);
    if (c == kNoSock) {
      if (stopping_) return;
      continue;
    }
    ++accepted_;
    std::lock_guard lock(mu_);
    open_.push_back(static_cast<std::intptr_t>(c));
    workers_.emplace_back([this, c] {
      std::unique_ptr<FixtureStream> stream;
      if (tls_) {
        stream = tlsServerStream(static_cast<std::intptr_t>(c));
      } else {
        stream = std::make_unique<PlainStream>(c);
      }
      if (stream) {
        FixtureConn conn(*this, std::move(stream));
        handler_(conn);
      }
      std::lock_guard l(mu_);
      std::erase(open_, static_cast<std::intptr_t>(c));
      closeSock(c);
    });
  }
}

void FixtureServer::recordHead(const std::string& head) {
  std::lock_guard lock(mu_);
  heads_.push_back(head);
}

std::vector<std::string> FixtureServer::heads() const {
  std::lock_guard lock(mu_);
  return heads_;
}

std::string httpResponse(int status, std::string_view body, std::string_view extraHeaders) {
  std::string r = "HTTP/1.1 " + std::to_string(status) +
                  " X\r\nContent-Length: " + std::to_string(body.size()) +
                  "\r\nConnection: close\r\n";
  r += extraHeaders;
  r += "\r\n";
  r += body;
  return r;
}

void setEnvVar(const char* name, const char* value) {
#ifdef _WIN32
  _putenv_s(name, value ? value : "");
#else
  if (value) {
    ::setenv(name, value, 1);
  } else {
    ::unsetenv(name);
  }
#endif
}

}  // namespace kelvorn::testing
