// What each row detail costs per scan cycle: exposure, command lines,
// services, working folders, parents and client counts, each read once per
// cycle, beside discovery
// with and without them: 200 TCP listeners with 100 connections and 1,000
// UDP sockets, or with --udp-only the 1,000 UDP sockets of the whole-process
// comparison (bench/scan_once_vs_ss.py). Run it inside a private network
// namespace:
//   unshare -n sh -c 'ip link set lo up; ulimit -n 4096; build/release/bench/details_bench'
//   unshare -n sh -c 'ip link set lo up; ulimit -n 4096; build/release/bench/details_bench
//   --udp-only'
#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sockets/details.h"
#include "sockets/discovery.h"

namespace {

bool udpOnly = false;

// Listeners held open by this process, and established connections to the
// first TCP listener (both ends of each live here).
struct Population {
  std::vector<int> fds;
  Population(int tcp, int udp, int connections) {
    int firstPort = 0;
    for (int i = 0; i < tcp + udp; ++i) {
      int fd = socket(AF_INET, i < tcp ? SOCK_STREAM : SOCK_DGRAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::abort();
      if (i < tcp && listen(fd, 512) != 0) std::abort();
      if (i == 0 && tcp > 0) {
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        firstPort = ntohs(a.sin_port);
      }
      fds.push_back(fd);
    }
    for (int i = 0; i < connections; ++i) {
      int fd = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(static_cast<std::uint16_t>(firstPort));
      if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::abort();
      fds.push_back(fd);
    }
  }
  ~Population() {
    for (int fd : fds) close(fd);
  }
};

Population& population() {
  static Population p = udpOnly ? Population(0, 1000, 0) : Population(200, 1000, 100);
  return p;
}

std::vector<kelvorn::Listener> bareListeners() {
  kelvorn::Discovery discovery;
  auto ls = discovery.undescribed();
  return ls ? *ls : std::vector<kelvorn::Listener>{};
}

void BM_DiscoveryWithoutDetails(benchmark::State& state) {
  population();
  std::size_t rows = 0;
  for (auto _ : state) {
    rows = bareListeners().size();
    benchmark::DoNotOptimize(rows);
  }
  state.counters["rows"] = static_cast<double>(rows);
}

void BM_DiscoveryWithDetails(benchmark::State& state) {
  population();
  std::size_t rows = 0;
  kelvorn::Discovery discovery;
  for (auto _ : state) {
    auto ls = discovery.listeners();
    rows = ls ? ls->size() : 0;
    benchmark::DoNotOptimize(rows);
  }
  state.counters["rows"] = static_cast<double>(rows);
}

void BM_Exposure(benchmark::State& state) {
  population();
  auto ls = bareListeners();
  for (auto _ : state) {
    for (auto& l : ls) l.Exposure = kelvorn::exposureOf(l.Addr);
    benchmark::DoNotOptimize(ls.data());
  }
  state.counters["rows"] = static_cast<double>(ls.size());
}

// Per process: every distinct owner of a cycle costs one of these.
void BM_CommandLinePerProcess(benchmark::State& state) {
  auto source = kelvorn::systemDetails();
  const auto pid = static_cast<std::uint32_t>(getpid());
  for (auto _ : state) {
    std::string line = kelvorn::tidyCommandLine(source->commandLine(pid));
    benchmark::DoNotOptimize(line.data());
  }
}

void BM_ServicesPerProcess(benchmark::State& state) {
  auto source = kelvorn::systemDetails();
  const std::uint32_t pid[] = {static_cast<std::uint32_t>(getpid())};
  for (auto _ : state) {
    auto names = source->services(pid);
    benchmark::DoNotOptimize(names.size());
  }
}

void BM_WorkingFolderPerProcess(benchmark::State& state) {
  auto source = kelvorn::systemDetails();
  const auto pid = static_cast<std::uint32_t>(getpid());
  for (auto _ : state) {
    std::string folder = source->workingFolder(pid);
    benchmark::DoNotOptimize(folder.data());
  }
}

void BM_ParentPerProcess(benchmark::State& state) {
  auto source = kelvorn::systemDetails();
  const std::uint32_t pid[] = {static_cast<std::uint32_t>(getpid())};
  for (auto _ : state) {
    auto parents = source->parents(pid);
    benchmark::DoNotOptimize(parents.size());
  }
}

// Per cycle: one read of the connection table and the count for all rows.
void BM_Clients(benchmark::State& state) {
  population();
  auto ls = bareListeners();
  std::size_t connections = 0;
  for (auto _ : state) {
    auto table =
        kelvorn::systemDetails()->connections().value_or(
            std::vector<kelvorn::EstablishedConnection>{});
    connections = table.size();
    kelvorn::countClients(ls, table);
    benchmark::DoNotOptimize(ls.data());
  }
  state.counters["connections"] = static_cast<double>(connections);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--udp-only") == 0) {
      udpOnly = true;
    } else {
      args.push_back(argv[i]);
    }
  }
  int n = static_cast<int>(args.size());
  const auto ms = benchmark::kMillisecond;
  const auto us = benchmark::kMicrosecond;
  benchmark::RegisterBenchmark("BM_DiscoveryWithoutDetails", BM_DiscoveryWithoutDetails)
      ->Unit(ms)
      ->Repetitions(5)
      ->ReportAggregatesOnly();
  benchmark::RegisterBenchmark("BM_DiscoveryWithDetails", BM_DiscoveryWithDetails)
      ->Unit(ms)
      ->Repetitions(5)
      ->ReportAggregatesOnly();
  benchmark::RegisterBenchmark("BM_Exposure", BM_Exposure)
      ->Unit(us)
      ->Repetitions(5)
      ->ReportAggregatesOnly();
  benchmark::RegisterBenchmark("BM_CommandLinePerProcess", BM_CommandLinePerProcess)
      ->Unit(us)
      ->Repetitions(5)
      ->ReportAggregatesOnly();
  benchmark::RegisterBenchmark("BM_ServicesPerProcess", BM_ServicesPerProcess)
      ->Unit(us)
      ->Repetitions(5)
      ->ReportAggregatesOnly();
  benchmark::RegisterBenchmark("BM_WorkingFolderPerProcess", BM_WorkingFolderPerProcess)
      ->Unit(us)
      ->Repetitions(5)
      ->ReportAggregatesOnly();
  benchmark::RegisterBenchmark("BM_ParentPerProcess", BM_ParentPerProcess)
      ->Unit(us)
      ->Repetitions(5)
      ->ReportAggregatesOnly();
  benchmark::RegisterBenchmark("BM_Clients", BM_Clients)
      ->Unit(us)
      ->Repetitions(5)
      ->ReportAggregatesOnly();
  benchmark::Initialize(&n, args.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
