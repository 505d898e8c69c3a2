// What the port check gathers about one port before it reasons: its own
// bind attempts per address and what the platform says about the port.
#pragma once

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/types.h"
#include "sockets/records.h"

namespace kelvorn {

// The addresses the check binds, in the order every answer lists them.
inline constexpr std::array<const char*, 4> kWhyAddresses = {"127.0.0.1", "0.0.0.0", "::1", "::"};

// How the check's own bind on one address ended.
enum class BindResult {
  Free,         // bound (and closed at once)
  InUse,        // the address is taken
  Denied,       // refused: a low port, an excluded range, exclusive use
  Unavailable,  // this computer lacks the address family or the address
  Failed,       // another error
};

// A source the platform may lack (nullopt: not asked on this platform), or
// could not read (the error: what went wrong, for "could not check").
template <typename T>
using Fact = std::optional<std::expected<T, std::string>>;

// An inclusive range of ports.
struct PortRange {
  int first = 0;
  int last = 0;
  bool administered = false;  // Windows: set by an administrator ("*")
  bool operator==(const PortRange&) const = default;
};

struct PortFacts {
  int port = 0;
  Protocol proto = Protocol::TCP;
  bool windows = false;
  std::array<BindResult, 4> binds{};  // per kWhyAddresses
  // The listeners on this port and protocol (the rows of a scan).
  std::expected<std::vector<Listener>, std::string> listeners;
  // Windows: the excluded ranges holding the port, IPv4 and IPv6 lists.
  Fact<std::vector<PortRange>> excluded4;
  Fact<std::vector<PortRange>> excluded6;
  // Windows: the URLs reserved for the HTTP service that name the port.
  Fact<std::vector<std::string>> urlReservations;
  // The range outgoing connections take their ports from.
  Fact<PortRange> dynamicRange;
  // Linux: net.ipv4.ip_unprivileged_port_start, and whether this process
  // may bind below it.
  Fact<int> unprivilegedStart;
  Fact<bool> mayBindLow;
  // Linux: whether the port is in net.ipv4.ip_local_reserved_ports.
  Fact<bool> reserved;
  // TCP: how many sockets on the port linger in TIME_WAIT.
  Fact<int> timeWait;
};

}  // namespace kelvorn
