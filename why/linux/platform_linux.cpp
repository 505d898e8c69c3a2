// Linux: the binds through the socket calls, the limits from /proc/sys, the
// capability from /proc/self/status and TIME_WAIT from /proc/net/tcp{,6}
// (which show the sockets of this process's network namespace).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/linux/fd.h"
#include "core/linux/proc_file.h"
#include "why/platform.h"
#include "why/readers.h"

namespace kelvorn {
namespace {

// A /proc file's text, or why it could not be read.
std::expected<std::string, std::string> procText(const std::string& path) {
  auto text = readProcFile(path, 1 << 20);
  if (!text) return std::unexpected("cannot read " + path);
  return *text;
}

template <typename T, typename Parse>
std::expected<T, std::string> readWith(const std::string& path, Parse parse) {
  auto text = procText(path);
  if (!text) return std::unexpected(text.error());
  return parse(*text);
}

}  // namespace

BindResult tryBind(const char* addr, Protocol proto, int port) {
  const bool v6 = std::strchr(addr, ':') != nullptr;
  const int type = proto == Protocol::TCP ? SOCK_STREAM : SOCK_DGRAM;
  UniqueFd fd(::socket(v6 ? AF_INET6 : AF_INET, type | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) {
    return errno == EAFNOSUPPORT ? BindResult::Unavailable : BindResult::Failed;
  }
  if (proto == Protocol::TCP) {
    // Most servers set it, so the check sees what they would: TIME_WAIT
    // sockets on the port do not stop the bind.
    int on = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  }
  int rc = -1;
  if (v6) {
    sockaddr_in6 sa{};
    sa.sin6_family = AF_INET6;
    sa.sin6_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET6, addr, &sa.sin6_addr);
    rc = ::bind(fd.get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  } else {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, addr, &sa.sin_addr);
    rc = ::bind(fd.get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  }
  if (rc == 0) return BindResult::Free;
  switch (errno) {
    case EADDRINUSE: return BindResult::InUse;
    case EACCES:
    case EPERM: return BindResult::Denied;
    case EADDRNOTAVAIL:
    case EAFNOSUPPORT: return BindResult::Unavailable;
    default: return BindResult::Failed;
  }
}

void readPlatformFacts(PortFacts& f) {
  f.windows = false;
  // Kernels before 4.11 have no such setting: their limit is fixed at 1024.
  if (auto start = readProcFile("/proc/sys/net/ipv4/ip_unprivileged_port_start", 1 << 20)) {
    f.unprivilegedStart = parseSysInt(*start);
  } else {
    f.unprivilegedStart = 1024;
  }
  if (::geteuid() == 0) {
    f.mayBindLow = true;
  } else {
    f.mayBindLow = readWith<bool>("/proc/self/status", mayBindLowPorts);
  }
  f.dynamicRange = readWith<PortRange>("/proc/sys/net/ipv4/ip_local_port_range", parseSysRange);
  const int port = f.port;
  f.reserved = readWith<bool>("/proc/sys/net/ipv4/ip_local_reserved_ports",
                              [port](std::string_view t) { return reservedPortsHold(t, port); });
  if (f.proto == Protocol::TCP) {
    auto count = [port](std::string_view t) { return countTimeWait(t, port); };
    auto v4 = readWith<int>("/proc/net/tcp", count);
    // A kernel without IPv6 has no tcp6 table: that is no failure.
    auto v6 = procText("/proc/net/tcp6");
    if (!v4) {
      f.timeWait = std::unexpected(v4.error());
    } else if (!v6) {
      f.timeWait = *v4;
    } else {
      auto n6 = countTimeWait(*v6, port);
      f.timeWait = n6 ? std::expected<int, std::string>(*v4 + *n6) : n6;
    }
  }
}

}  // namespace kelvorn
