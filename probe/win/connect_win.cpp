// The connection check on Winsock: a non-blocking connect bounded by
// select, then closesocket with the default (graceful) linger, so the port
// sees a FIN and never a byte of data.
#include <winsock2.h>
// mstcpip.h needs the Winsock types first.
#include <mstcpip.h>
#include <ws2tcpip.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/text.h"
#include "core/win/wide.h"
#include "core/win/windows_text.h"
#include "core/win/winsock.h"
#include "probe/connect.h"
#include "probe/resolve.h"

namespace kelvorn {
namespace {

using Clock = std::chrono::steady_clock;

struct Sock {
  SOCKET s = INVALID_SOCKET;
  explicit Sock(SOCKET v) : s(v) {}
  ~Sock() {
    if (s != INVALID_SOCKET) closesocket(s);
  }
  Sock(const Sock&) = delete;
  Sock& operator=(const Sock&) = delete;
};

static_assert(sizeof(sockaddr_in6) <= sizeof(Endpoint::bytes));

// The two errors that the probe's notes tell apart are spelled out in
// English: the system's own texts follow the user's language.
std::string describe(int err) {
  if (err == WSAECONNREFUSED) return "connection refused";
  if (err == WSAETIMEDOUT) return "i/o timeout";
  return systemMessage(static_cast<unsigned long>(err));
}

bool isLoopback(const sockaddr* a) {
  if (a->sa_family == AF_INET)
    return (ntohl(reinterpret_cast<const sockaddr_in*>(a)->sin_addr.s_addr) >> 24) == 127;
  if (a->sa_family == AF_INET6)
    return IN6_IS_ADDR_LOOPBACK(&reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr);
  return false;
}

// Windows answers a reset to its SYN by sending the SYN again, twice, so a
// refused connection takes about two seconds and would be reported as a
// time-out. On loopback no SYN is ever lost, so there the retries are
// switched off and a refusal is seen at once. (Older systems without the
// option keep the default.)
void failFastOnLoopback(SOCKET s, const Endpoint& e) {
  if (!isLoopback(reinterpret_cast<const sockaddr*>(e.bytes.data()))) return;
  TCP_INITIAL_RTO_PARAMETERS rto{TCP_INITIAL_RTO_UNSPECIFIED_RTT,
                                 TCP_INITIAL_RTO_NO_SYN_RETRANSMISSIONS};
  DWORD unused = 0;
  WSAIoctl(s, SIO_TCP_INITIAL_RTO, &rto, sizeof rto, nullptr, 0, &unused, nullptr, nullptr);
}

}  // namespace

// Names are UTF-8 throughout Kelvorn; the wide resolver takes them without
// passing through the ANSI code page.
std::expected<std::vector<Endpoint>, std::string> systemEndpoints(const std::string& host, int port,
                                                                  bool literalOnly) {
  // A name that is not valid UTF-8 names nothing the resolver could find;
  // converted, it would be another name.
  if (validUtf8(host) != host) return std::unexpected(systemMessage(WSAHOST_NOT_FOUND));
  winsockReady();
  const std::wstring name = wideFromUtf8(host);
  const std::wstring service = std::to_wstring(port);
  ADDRINFOW hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = (literalOnly ? AI_NUMERICHOST : 0) | AI_NUMERICSERV;
  ADDRINFOW* found = nullptr;
  if (int rc = GetAddrInfoW(name.c_str(), service.c_str(), &hints, &found); rc != 0) {
    return std::unexpected(systemMessage(static_cast<unsigned long>(rc)));
  }
  std::unique_ptr<ADDRINFOW, decltype(&FreeAddrInfoW)> hold(found, FreeAddrInfoW);
  return endpointsOf(found);
}

std::string connectOne(const Endpoint& e, Clock::time_point deadline) {
  winsockReady();
  Sock s(::socket(e.family, SOCK_STREAM, IPPROTO_TCP));
  if (s.s == INVALID_SOCKET) return describe(WSAGetLastError());
  failFastOnLoopback(s.s, e);
  u_long nonBlocking = 1;
  if (ioctlsocket(s.s, FIONBIO, &nonBlocking) != 0) return describe(WSAGetLastError());
  if (::connect(s.s, reinterpret_cast<const sockaddr*>(e.bytes.data()), e.size) == 0) return {};
  if (int err = WSAGetLastError(); err != WSAEWOULDBLOCK) return describe(err);
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
    if (left.count() <= 0) return "i/o timeout";
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s.s, &writable);
    FD_SET(s.s, &failed);
    timeval tv{static_cast<long>(left.count() / 1000000),
               static_cast<long>(left.count() % 1000000)};
    int n = ::select(0, nullptr, &writable, &failed, &tv);
    if (n == SOCKET_ERROR) return describe(WSAGetLastError());
    if (n == 0) continue;  // re-check the clock
    if (FD_ISSET(s.s, &failed)) {
      int err = 0;
      int len = sizeof err;
      getsockopt(s.s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len);
      return describe(err ? err : WSAECONNREFUSED);
    }
    return {};
  }
}

}  // namespace kelvorn
