#include "probe/resolve.h"

#include "core/text.h"
#include "probe/concat.h"
#include "probe/finish_by.h"

namespace kelvorn {

bool isLocalhostName(std::string_view host) {
  if (host.ends_with('.')) host.remove_suffix(1);
  std::string lower = asciiLower(host);
  return lower == "localhost" || (lower.size() > 10 && lower.ends_with(".localhost"));
}

Endpoint withPort(Endpoint e, int port) {
  // sockaddr_in and sockaddr_in6 both keep the port, in network byte
  // order, right after the two bytes of the family.
  e.bytes[2] = static_cast<unsigned char>((port >> 8) & 0xFF);
  e.bytes[3] = static_cast<unsigned char>(port & 0xFF);
  return e;
}

std::vector<Endpoint> literalEndpoints(const std::string& host, int port) {
  auto found = systemEndpoints(host, port, true);
  return found ? std::move(*found) : std::vector<Endpoint>{};
}

std::expected<std::vector<Endpoint>, std::string> lookupEndpoints(const std::string& host,
                                                                  int port) {
  return systemEndpoints(host, port, false);
}

std::expected<std::vector<Endpoint>, std::string> resolveEndpoints(
    const std::string& host, int port, std::chrono::steady_clock::time_point deadline) {
  // A name that means this computer resolves the same way on every machine,
  // with or without a hosts file, as browsers and curl resolve it.
  if (isLocalhostName(host)) {
    std::vector<Endpoint> out = literalEndpoints("127.0.0.1", port);
    for (Endpoint& e : literalEndpoints("::1", port)) out.push_back(e);
    return out;
  }
  if (std::vector<Endpoint> literal = literalEndpoints(host, port); !literal.empty())
    return literal;

  using Lookup = std::expected<std::vector<Endpoint>, std::string>;
  auto done = finishBy<Lookup>(deadline, [host, port] { return lookupEndpoints(host, port); });
  if (!done) return std::unexpected(concat({"dial tcp: lookup ", host, ": i/o timeout"}));
  if (!*done) return std::unexpected(concat({"dial tcp: lookup ", host, ": ", done->error()}));
  return std::move(**done);
}

}  // namespace kelvorn
