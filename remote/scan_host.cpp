#include "remote/scan_host.h"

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

std::vector<Row> ScanHost(const std::string& host, std::span<const int> ports) {
  // One probe result per entry; the rows are built only for the ports that
  // answered, so a long list of closed ports costs little memory. A fixed
  // pool of workers, never one thread per port, keeps a 2,000-port list from
  // starting 2,000 threads.
  std::vector<Probe> probes(ports.size());
  forEachBounded(ports.size(), kRemoteProbeLimit, [&](std::size_t i) {
    try {
      probes[i] = probeTCP(host, ports[i], "", kRemoteProbeTimeout);
    } catch (...) {
      // Out of memory or threads inside one probe: that port counts as not
      // answering rather than ending the program.
      probes[i] = Probe{};
      probes[i].Health = "down";
    }
  });

  std::vector<Row> rows;
  for (std::size_t i = 0; i < ports.size(); ++i) {
    if (probes[i].Health == "down") continue;
    rows.push_back(remoteRow(host, ports[i], std::move(probes[i])));
  }
  return rows;
}

}  // namespace kelvorn
