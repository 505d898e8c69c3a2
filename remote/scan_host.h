// Checks which ports of a list answer on another computer, with the same
// connection probe and web attempts the scan cycle gives this computer.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "core/types.h"
#include "probe/resolve.h"

namespace kelvorn {

// At most this many probes of one remote scan run at the same time.
inline constexpr std::size_t kRemoteProbeLimit = 32;

// The row of one answering remote port: the probe's fields, no process, and
// a link that names the host as the user typed it.
Row remoteRow(const std::string& host, int port, Probe probe);

// Probes every port of the list on the host (0.9-second probe time-out),
// dialling the addresses it was resolved to (remote/resolve.h), and returns
// the rows of the ports that answered, in the order of the list; duplicates
// are probed and listed as often as they appear. Blocks until every probe
// has finished; never fails.
// `probe` checks one port; by default the connection probe with the remote
// time-out (tests count the probes in flight through it).
using PortProbe =
    std::function<Probe(const std::string& host, std::span<const Endpoint> addresses, int port)>;
std::vector<Row> ScanHost(const std::string& host, std::span<const Endpoint> addresses,
                          std::span<const int> ports, const PortProbe& probe = {});

}  // namespace kelvorn
