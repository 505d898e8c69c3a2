// The one look-up of a remote scan: the host the user named is resolved
// once, within a time limit, and every probe of the scan dials the
// addresses found, so the probes never ask a resolver again.
#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <vector>

#include "probe/resolve.h"

namespace kelvorn {

// How long the look-up of a remote host may take: a name that no resolver
// (hosts file, DNS, and on Windows also NetBIOS and LLMNR) has answered by
// then is taken as not found.
inline constexpr std::chrono::seconds kRemoteResolveLimit{5};

// The addresses of host (port 0: each probe sets its own): a literal
// address and a localhost name need no resolver; any other name is asked
// of the platform's resolver. The error is the resolver's, or says that
// nothing was found.
std::expected<std::vector<Endpoint>, std::string> resolveHost(const std::string& host);

}  // namespace kelvorn
