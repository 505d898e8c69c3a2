#include "remote/scan_host.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "core/parallel.h"
#include "probe/probe.h"

namespace kelvorn {

Row remoteRow(const std::string& host, int port, Probe probe) {
  Row row;
  row.listener.Proto = "TCP";
  row.listener.Addr = host;
  row.listener.Port = port;
  // The web probe writes links for the address it dialled ("localhost" for
  // a loopback server); a remote link must reach the computer the user named.
  if (!probe.URL.empty()) {
    std::string scheme = probe.URL.starts_with("https") ? "https" : "http";
    probe.URL = scheme + "://" + hostPort(host, port) + "/";
  }
  row.probe = std::move(probe);
  return row;
}

std::vector<Row> ScanHost(const std::string& host, std::span<const Endpoint> addresses,
                          std::span<const int> ports, const PortProbe& probe) {
  // A fixed pool of workers, never one thread per port, keeps a 2,000-port
  // list from starting 2,000 threads. Only the answers are kept, tagged with
  // their place in the list, so a long list of closed ports costs no memory
  // beyond the list itself.
  std::mutex mu;
  std::vector<std::pair<std::size_t, Probe>> answered;
  forEachBounded(ports.size(), kRemoteProbeLimit, [&](std::size_t i) {
    try {
      Probe p = probe ? probe(host, addresses, ports[i])
                      : probeTCP(host, ports[i], "", kRemoteProbeTimeout, WebPast::Unknown,
                                 addresses);
      if (p.Health == "down") return;
      std::lock_guard lock(mu);
      answered.emplace_back(i, std::move(p));
    } catch (...) {
      // Out of memory or threads inside one probe: that port counts as not
      // answering rather than ending the program.
    }
  });

  std::sort(answered.begin(), answered.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Row> rows;
  rows.reserve(answered.size());
  for (auto& [i, answer] : answered) rows.push_back(remoteRow(host, ports[i], std::move(answer)));
  return rows;
}

}  // namespace kelvorn
