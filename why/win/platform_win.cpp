// Windows: the binds through Winsock with SO_EXCLUSIVEADDRUSE, the excluded
// and dynamic ranges from netsh, the URL reservations of the HTTP service
// and TIME_WAIT from the IP Helper table of every TCP state.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <http.h>
#include <iphlpapi.h>

#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <thread>

#include "core/win/wide.h"
#include "core/win/winsock.h"
#include "desktop/launch.h"
#include "sockets/ip_helper_tables.h"
#include "sockets/win/ip_helper_win.h"
#include "why/platform.h"
#include "why/readers.h"

namespace kelvorn {
namespace {

// netsh answers in well under a second; one that hangs must not hold the
// check. The launcher waits for its child, so the wait runs on a thread of
// its own that is left to finish on its own after the limit.
constexpr auto kNetshLimit = std::chrono::seconds(5);

std::expected<std::string, std::string> netsh(std::vector<std::string> args) {
  const std::string program = systemProgram("netsh.exe");
  auto task = std::make_shared<std::packaged_task<std::expected<RunResult, std::string>()>>(
      [program, args = std::move(args)] { return runCaptured(program, args); });
  auto done = task->get_future();
  std::thread([task] { (*task)(); }).detach();
  if (done.wait_for(kNetshLimit) != std::future_status::ready) {
    return std::unexpected(std::string("netsh did not answer in time"));
  }
  auto run = done.get();
  if (!run) return std::unexpected(run.error());
  if (run->exitCode != 0) {
    return std::unexpected("netsh ended with status " + std::to_string(run->exitCode));
  }
  return std::move(run->output);
}

template <typename T, typename Parse>
std::expected<T, std::string> fromNetsh(std::vector<std::string> args, Parse parse) {
  auto text = netsh(std::move(args));
  if (!text) return std::unexpected(text.error());
  return parse(*text);
}

// Every URL reserved for the HTTP service that names port, enumerated one
// record per call (token 0, 1, 2, … until ERROR_NO_MORE_ITEMS).
std::expected<std::vector<std::string>, std::string> urlReservations(int port) {
  HTTPAPI_VERSION version = HTTPAPI_VERSION_1;
  ULONG rc = HttpInitialize(version, HTTP_INITIALIZE_CONFIG, nullptr);
  if (rc != NO_ERROR) return std::unexpected("the HTTP service answered error " + std::to_string(rc));
  std::vector<std::string> urls;
  std::string failure;
  std::vector<std::byte> buf(4096);
  for (DWORD token = 0;; ++token) {
    HTTP_SERVICE_CONFIG_URLACL_QUERY query{};
    query.QueryDesc = HttpServiceConfigQueryNext;
    query.dwToken = token;
    ULONG returned = 0;
    rc = HttpQueryServiceConfiguration(nullptr, HttpServiceConfigUrlAclInfo, &query, sizeof query,
                                       buf.data(), static_cast<ULONG>(buf.size()), &returned,
                                       nullptr);
    if (rc == ERROR_INSUFFICIENT_BUFFER && returned > buf.size() && returned < (1u << 20)) {
      buf.resize(returned);
      rc = HttpQueryServiceConfiguration(nullptr, HttpServiceConfigUrlAclInfo, &query,
                                         sizeof query, buf.data(),
                                         static_cast<ULONG>(buf.size()), &returned, nullptr);
    }
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc != NO_ERROR) {
      failure = "the HTTP service answered error " + std::to_string(rc);
      break;
    }
    const auto* set = reinterpret_cast<const HTTP_SERVICE_CONFIG_URLACL_SET*>(buf.data());
    if (set->KeyDesc.pUrlPrefix) {
      std::string url = utf8FromWide(set->KeyDesc.pUrlPrefix);
      if (urlPrefixPort(url) == port) urls.push_back(std::move(url));
    }
  }
  HttpTerminate(HTTP_INITIALIZE_CONFIG, nullptr);
  if (!failure.empty()) return std::unexpected(failure);
  return urls;
}

// TIME_WAIT sockets whose local port is port, over both address families,
// from the table of every TCP state, read with the same room to grow as
// the other tables (sockets/table_read.h): a busy computer's table changes
// between the call that sizes it and the call that fills it.
std::expected<int, std::string> timeWaitCount(int port) {
  int count = 0;
  for (Family family : {Family::IPv4, Family::IPv6}) {
    auto table = extendedTable(tcpTable, family, kTcpAllClass);
    if (!table) return std::unexpected(std::move(table.error()));
    count += countTimeWaitRows(*table, family, port);
  }
  return count;
}

}  // namespace

BindResult tryBind(const char* addr, Protocol proto, int port) {
  if (!winsockReady()) return BindResult::Failed;
  const bool v6 = std::strchr(addr, ':') != nullptr;
  SOCKET s = ::socket(v6 ? AF_INET6 : AF_INET, proto == Protocol::TCP ? SOCK_STREAM : SOCK_DGRAM,
                      proto == Protocol::TCP ? IPPROTO_TCP : IPPROTO_UDP);
  if (s == INVALID_SOCKET) {
    return WSAGetLastError() == WSAEAFNOSUPPORT ? BindResult::Unavailable : BindResult::Failed;
  }
  // Exclusive use, as a careful server binds: no other socket on the port
  // may share it, so any holder on an overlapping address shows.
  BOOL on = TRUE;
  ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
  int rc = SOCKET_ERROR;
  if (v6) {
    sockaddr_in6 sa{};
    sa.sin6_family = AF_INET6;
    sa.sin6_port = htons(static_cast<u_short>(port));
    ::inet_pton(AF_INET6, addr, &sa.sin6_addr);
    rc = ::bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  } else {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<u_short>(port));
    ::inet_pton(AF_INET, addr, &sa.sin_addr);
    rc = ::bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  }
  const int err = rc == 0 ? 0 : WSAGetLastError();
  ::closesocket(s);
  if (rc == 0) return BindResult::Free;
  switch (err) {
    case WSAEADDRINUSE: return BindResult::InUse;
    case WSAEACCES: return BindResult::Denied;
    case WSAEADDRNOTAVAIL:
    case WSAEAFNOSUPPORT: return BindResult::Unavailable;
    default: return BindResult::Failed;
  }
}

void readPlatformFacts(PortFacts& f) {
  f.windows = true;
  const std::string proto = f.proto == Protocol::TCP ? "tcp" : "udp";
  f.excluded4 = fromNetsh<std::vector<PortRange>>(
      {"interface", "ipv4", "show", "excludedportrange", "protocol=" + proto}, parseExcludedRanges);
  f.excluded6 = fromNetsh<std::vector<PortRange>>(
      {"interface", "ipv6", "show", "excludedportrange", "protocol=" + proto}, parseExcludedRanges);
  f.dynamicRange =
      fromNetsh<PortRange>({"int", "ipv4", "show", "dynamicport", proto}, parseDynamicPorts);
  if (f.proto == Protocol::TCP) {
    f.urlReservations = urlReservations(f.port);
    f.timeWait = timeWaitCount(f.port);
  }
}

}  // namespace kelvorn
