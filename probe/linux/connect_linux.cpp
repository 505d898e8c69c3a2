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
#include <vector>

#include "core/linux/fd.h"
#include "probe/connect.h"
#include "probe/resolve.h"

namespace kelvorn {
namespace {

using Clock = std::chrono::steady_clock;

struct AddrInfoFree {
  void operator()(addrinfo* a) const { freeaddrinfo(a); }
};
using AddrList = std::unique_ptr<addrinfo, AddrInfoFree>;

static_assert(sizeof(sockaddr_in6) <= sizeof(Endpoint::bytes));

// The description of a socket error. The two that the probe's notes tell
// apart are spelled out, whatever language the C library speaks.
std::string describe(int err) {
  if (err == ECONNREFUSED) return "connection refused";
  if (err == ETIMEDOUT) return "i/o timeout";
  return std::strerror(err);
}

}  // namespace

std::expected<std::vector<Endpoint>, std::string> systemEndpoints(const std::string& host, int port,
                                                                  bool literalOnly) {
  const std::string service = std::to_string(port);
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = (literalOnly ? AI_NUMERICHOST : 0) | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0) {
    return std::unexpected(std::string(gai_strerror(rc)));
  }
  AddrList hold(found);
  return endpointsOf(found);
}

std::string connectOne(const Endpoint& e, Clock::time_point deadline) {
  UniqueFd s(::socket(e.family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!s) return describe(errno);
  if (::connect(s.get(), reinterpret_cast<const sockaddr*>(e.bytes.data()),
                static_cast<socklen_t>(e.size)) != 0) {
    if (errno != EINPROGRESS) return describe(errno);
    while (true) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return "i/o timeout";
      pollfd pfd{s.get(), POLLOUT, 0};
      int n = ::poll(&pfd, 1, static_cast<int>(left.count()) + 1);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return describe(errno);
      if (n == 0) continue;  // re-check the clock
      break;
    }
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(s.get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0) return describe(errno);
    if (err != 0) return describe(err);
  }
  return {};
}

}  // namespace kelvorn
