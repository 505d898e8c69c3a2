// A TCP connection that is opened and closed again without a byte of data:
// the connection check of every probe, and all that a connect-only port
// ever receives.
#pragma once

#include <chrono>
#include <expected>
#include <span>
#include <string>

#include "probe/resolve.h"

namespace kelvorn {

// Connects to host:port within the time-out and closes the connection at
// once. The host is an IPv4 address, an IPv6 address without brackets, or a
// name (its addresses are tried in turn within the same time-out); with
// addresses, the host was resolved to them already and they are dialled
// instead. The error text of a refused connection contains "refused", that
// of a connect that ran out of time "timeout".
std::expected<void, std::string> connectAndClose(const std::string& host, int port,
                                                 std::chrono::milliseconds timeout,
                                                 std::span<const Endpoint> addresses = {});

// Platform side: one non-blocking connect to e that ends by the deadline,
// closed again at once; empty on success, else the reason ("connection
// refused", "i/o timeout", or the system's text).
std::string connectOne(const Endpoint& e, std::chrono::steady_clock::time_point deadline);

}  // namespace kelvorn
