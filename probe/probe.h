// The connection probe and the probe stage of a scan cycle; the services
// ports and programs name are in probe/catalogue.h.
#pragma once

#include <chrono>
#include <span>
#include <string>
#include <string_view>

#include "core/host_text.h"
#include "core/types.h"
#include "probe/resolve.h"

namespace kelvorn {

// Checks one TCP port on one host; every outcome is a value of the result.
// past says what earlier scans learned of the port's web attempts: with
// NoHttp they are not made and the row shows what they found last time;
// with Answered, a port that lets every attempt time out without a byte is
// "down" with the note kNoHttpAnswer. addresses: what host was resolved to
// already (a remote scan looks its host up once), dialled instead of host.
// by: the connection check and each web attempt are begun only when they can
// end by then (their time-outs counted in full); otherwise the probe is
// Deferred, with what it found so far.
Probe probeTCP(const std::string& host, int port, const std::string& process,
               std::chrono::milliseconds timeout, WebPast past = WebPast::Unknown,
               std::span<const Endpoint> addresses = {},
               std::chrono::steady_clock::time_point by =
                   std::chrono::steady_clock::time_point::max());

// The host a row's connection check dials: its reachable address, with the
// zone of a link-local IPv6 address ("fe80::1%7").
std::string dialHost(const Listener& listener);
std::string shortErr(std::string_view err);

// The probe stage for one row of a scan cycle: a TCP row is probed through
// its own loopback address with the local probe time-out, by the row's
// ProbeBy; any other row gets the fixed UDP values at once.
Probe probeRow(const Listener& listener);

inline constexpr std::chrono::milliseconds kLocalProbeTimeout{1200};
inline constexpr std::chrono::milliseconds kRemoteProbeTimeout{900};

}  // namespace kelvorn
