// The port and protocol an endpoint about one port reads from its query
// (?port=N&proto=tcp).
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "sockets/records.h"

namespace kelvorn {

struct PortQuery {
  int port = 0;
  Protocol proto = Protocol::TCP;
};

// port is required, 1 to 65535; proto is "tcp" or "udp" in any letter
// case, TCP when absent. Otherwise the message a 400 reply carries.
std::expected<PortQuery, std::string> readPortQuery(std::string_view query);

}  // namespace kelvorn
