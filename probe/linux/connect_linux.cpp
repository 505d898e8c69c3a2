// The connection check on POSIX sockets: a non-blocking connect bounded by
// poll, then a plain close (a FIN, never data).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "probe/concat.h"
#include "probe/connect.h"
#include "probe/finish_by.h"
#include "probe/probe.h"

namespace kelvorn {
namespace {

using Clock = std::chrono::steady_clock;

struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

struct AddrInfoFree {
  void operator()(addrinfo* a) const { freeaddrinfo(a); }
};
using AddrList = std::unique_ptr<addrinfo, AddrInfoFree>;

// Resolves the host. Literal addresses need no lookup; a name is looked up
// on a helper thread so that a slow resolver cannot outlast the time-out
// (the helper finishes on its own and drops its result).
std::expected<AddrList, std::string> resolve(const std::string& host, int port,
                                             Clock::time_point deadline) {
  const std::string service = std::to_string(port);
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* list = nullptr;
  if (getaddrinfo(host.c_str(), service.c_str(), &hints, &list) == 0) return AddrList(list);

  struct Lookup {
    int rc = 0;
    AddrList list;
  };
  auto done = finishBy<Lookup>(deadline, [host, service] {
    addrinfo h{};
    h.ai_socktype = SOCK_STREAM;
    h.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    int rc = getaddrinfo(host.c_str(), service.c_str(), &h, &found);
    return Lookup{rc, AddrList(found)};
  });
  if (!done) return std::unexpected(concat({"dial tcp: lookup ", host, ": i/o timeout"}));
  if (done->rc != 0)
    return std::unexpected(concat({"dial tcp: lookup ", host, ": ", gai_strerror(done->rc)}));
  return std::move(done->list);
}

// The description of a socket error. The two that the probe's notes tell
// apart are spelled out, whatever language the C library speaks.
std::string describe(int err) {
  if (err == ECONNREFUSED) return "connection refused";
  if (err == ETIMEDOUT) return "i/o timeout";
  return std::strerror(err);
}

// One connect attempt; empty text on success.
std::string connectOne(const addrinfo& ai, Clock::time_point deadline) {
  Fd s(::socket(ai.ai_family, ai.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai.ai_protocol));
  if (s.fd < 0) return describe(errno);
  if (::connect(s.fd, ai.ai_addr, ai.ai_addrlen) != 0) {
    if (errno != EINPROGRESS) return describe(errno);
    while (true) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return "i/o timeout";
      pollfd pfd{s.fd, POLLOUT, 0};
      int n = ::poll(&pfd, 1, static_cast<int>(left.count()) + 1);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return describe(errno);
      if (n == 0) continue;  // re-check the clock
      break;
    }
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return describe(errno);
    if (err != 0) return describe(err);
  }
  return {};
}

}  // namespace

std::expected<void, std::string> connectAndClose(const std::string& host, int port,
                                                 std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  auto addrs = resolve(host, port, deadline);
  if (!addrs) return std::unexpected(addrs.error());
  std::string lastErr = "no address";
  for (const addrinfo* ai = addrs->get(); ai; ai = ai->ai_next) {
    if (Clock::now() >= deadline) {
      lastErr = "i/o timeout";
      break;
    }
    std::string err = connectOne(*ai, deadline);
    if (err.empty()) return {};
    lastErr = std::move(err);
  }
  return std::unexpected(concat({"dial tcp ", hostPort(host, port), ": connect: ", lastErr}));
}

}  // namespace kelvorn
