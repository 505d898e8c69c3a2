#include "remote/resolve.h"

namespace kelvorn {

std::expected<std::vector<Endpoint>, std::string> resolveHost(const std::string& host) {
  // A name with a NUL inside would be cut short by the C interface and
  // resolve as a different name.
  if (host.empty() || host.find('\0') != std::string::npos)
    return std::unexpected(std::string("no such host"));
  auto found = resolveEndpoints(host, 0, std::chrono::steady_clock::now() + kRemoteResolveLimit);
  if (found && found->empty()) return std::unexpected(std::string("no address"));
  return found;
}

}  // namespace kelvorn
