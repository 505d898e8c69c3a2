// Whether a computer name can be found on the network, asked of the
// platform's own resolver (hosts file, DNS, and on Windows also NetBIOS and
// LLMNR names), so a remote scan accepts exactly the names the probes can dial.
#pragma once

#include <string>

namespace kelvorn {

// True for an IPv4 address in dotted form or an IPv6 address without
// brackets; such a host needs no resolution.
bool isAddressLiteral(const std::string& host);

// True when the resolver finds at least one address for the host. A literal
// address always resolves, to itself.
bool hostResolves(const std::string& host);

}  // namespace kelvorn
