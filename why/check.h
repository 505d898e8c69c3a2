// "Why can't a program use port N?" on this computer.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "why/verdict.h"

namespace kelvorn {

// This computer's listeners now, or why they could not be read: the rows
// of the current scan, or a discovery run for the check.
using ListenersNow = std::function<std::expected<std::vector<Listener>, std::string>()>;

// Binds the port on every address, reads what the platform says about it
// and judges; the holders of the port come from listeners.
WhyAnswer checkPort(int port, Protocol proto, const ListenersNow& listeners);

// The first TCP port after port (at 1024 or above) that a server could bind
// on 127.0.0.1 now, trying at most 100; 0 when none of them is.
int freePortAfter(int port);

// "tcp" or "udp" in any letter case.
std::optional<Protocol> parseWhyProtocol(std::string_view text);

// What -why takes: "N", "tcp/N" or "udp/N" with N from 1 to 65535.
std::optional<std::pair<Protocol, int>> parseWhyTarget(std::string_view text);

}  // namespace kelvorn
