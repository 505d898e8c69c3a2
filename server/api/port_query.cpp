#include "server/api/port_query.h"

#include <charconv>

#include "server/api/guard.h"
#include "why/check.h"

namespace kelvorn {

std::expected<PortQuery, std::string> readPortQuery(std::string_view query) {
  PortQuery q;
  const std::string portText = queryValue(query, "port");
  if (portText.empty()) return std::unexpected(std::string("missing port"));
  auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), q.port);
  if (ec != std::errc() || end != portText.data() + portText.size() || q.port < 1 ||
      q.port > 65535) {
    return std::unexpected(std::string("bad port: use 1 to 65535"));
  }
  if (const std::string p = queryValue(query, "proto"); !p.empty()) {
    auto parsed = parseWhyProtocol(p);
    if (!parsed) return std::unexpected(std::string("bad proto: use tcp or udp"));
    q.proto = *parsed;
  }
  return q;
}

}  // namespace kelvorn
