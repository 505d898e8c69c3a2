#include "probe/connect.h"

#include "probe/concat.h"
#include "probe/probe.h"

namespace kelvorn {

std::expected<void, std::string> connectAndClose(const std::string& host, int port,
                                                 std::chrono::milliseconds timeout,
                                                 std::span<const Endpoint> addresses) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + timeout;
  std::expected<std::vector<Endpoint>, std::string> addrs;
  if (addresses.empty()) {
    addrs = resolveEndpoints(host, port, deadline);
  } else {
    for (const Endpoint& e : addresses) addrs->push_back(withPort(e, port));
  }
  if (!addrs) return std::unexpected(addrs.error());
  std::string lastErr = "no address";
  for (const Endpoint& e : *addrs) {
    if (Clock::now() >= deadline) {
      lastErr = "i/o timeout";
      break;
    }
    std::string err = connectOne(e, deadline);
    if (err.empty()) return {};
    lastErr = std::move(err);
  }
  return std::unexpected(concat({"dial tcp ", hostPort(host, port), ": connect: ", lastErr}));
}

}  // namespace kelvorn
