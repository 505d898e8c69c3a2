// How a socket's address is written where a host is expected: the address a
// connection to a listener dials, and a host in a link or a server name.
#pragma once

#include <string>
#include <string_view>

namespace kelvorn {

// The address that reaches a listener bound to addr (its first address when
// there are several, joined with ", "): the loopback address of its family
// for a wildcard bind ("0.0.0.0", "*", "::"), the address itself otherwise.
std::string reachableHost(std::string_view addr);
// The host as a URL or a client's server name writes it: an IPv6 address in
// brackets, anything else unchanged.
std::string urlHost(std::string_view host);
std::string hostPort(std::string_view host, int port);

}  // namespace kelvorn
