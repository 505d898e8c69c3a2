// The platform's answers about a port, read from the text the platform
// gives (netsh output, /proc files), so the rules are tested on every build.
// netsh is read by its numbers only: its words follow the display language.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "why/facts.h"

namespace kelvorn {

// The table of "netsh interface ipv4|ipv6 show excludedportrange": every
// line of two port numbers is a range, a "*" after them marks one an
// administrator set. Output without the table's dashed rule is an error.
std::expected<std::vector<PortRange>, std::string> parseExcludedRanges(std::string_view text);

// "netsh int ipv4 show dynamicport": the first two numbers after a colon
// are the start port and the number of ports.
std::expected<PortRange, std::string> parseDynamicPorts(std::string_view text);

// A /proc/sys value of one integer ("1024\n").
std::expected<int, std::string> parseSysInt(std::string_view text);

// ip_local_port_range: two integers ("32768\t60999\n").
std::expected<PortRange, std::string> parseSysRange(std::string_view text);

// Whether ip_local_reserved_ports ("8080,9000-9010\n", or empty) holds port.
std::expected<bool, std::string> reservedPortsHold(std::string_view text, int port);

// Whether the CapEff line of /proc/self/status grants CAP_NET_BIND_SERVICE.
std::expected<bool, std::string> mayBindLowPorts(std::string_view status);

// How many sockets of a /proc/net/tcp or tcp6 table have local port port
// and state TIME_WAIT (06).
std::expected<int, std::string> countTimeWait(std::string_view table, int port);

// The port a URL prefix of the HTTP service names ("http://+:8080/x/"):
// the explicit one, else 80 for http and 443 for https; 0 when unreadable.
int urlPrefixPort(std::string_view url);

}  // namespace kelvorn
