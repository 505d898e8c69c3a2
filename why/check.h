// "Why can't a program use port N?" on this computer.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "why/verdict.h"

namespace kelvorn {

// Binds the port on every address, reads what the platform says about it
// and judges. rows: the listeners of the current scan; without them a
// discovery runs.
WhyAnswer checkPort(int port, Protocol proto, const std::vector<Listener>* rows = nullptr);

// The first TCP port after port (at 1024 or above) that a server could bind
// on 127.0.0.1 now, trying at most 100; 0 when none of them is.
int freePortAfter(int port);

// "tcp" or "udp" in any letter case.
std::optional<Protocol> parseWhyProtocol(std::string_view text);

// What -why takes: "N", "tcp/N" or "udp/N" with N from 1 to 65535.
std::optional<std::pair<Protocol, int>> parseWhyTarget(std::string_view text);

}  // namespace kelvorn
