// Times one remote scan: remote_scan_bench HOST [PORTS]. Prints the time in
// milliseconds, then one line per answering port: port, health and title.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "remote/ports.h"
#include "remote/resolve.h"
#include "remote/scan_host.h"

int main(int argc, char** argv) {
  using namespace kelvorn;
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s HOST [PORTS]\n", argv[0]);
    return 2;
  }
  std::string host = argv[1];
  auto parsed = parsePorts(argc > 2 ? argv[2] : "");
  if (!parsed) {
    std::fprintf(stderr, "%s\n", parsed.error().c_str());
    return 2;
  }
  std::vector<int> ports =
      parsed->empty() ? std::vector<int>(kDefaultPorts.begin(), kDefaultPorts.end()) : *parsed;
  auto start = std::chrono::steady_clock::now();
  auto addresses = resolveHost(host);
  if (!addresses) {
    std::fprintf(stderr, "can't find %s: %s\n", host.c_str(), addresses.error().c_str());
    return 1;
  }
  std::vector<Row> rows = ScanHost(host, *addresses, ports);
  auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start);
  std::printf("ms %.1f scanned %zu answered %zu\n", ms.count(), ports.size(), rows.size());
  for (const Row& row : rows) {
    std::printf("%d\t%s\t%s\n", row.listener.Port, row.probe.Health.c_str(),
                row.probe.Title.c_str());
  }
  return 0;
}
