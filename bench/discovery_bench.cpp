// Listener discovery against `ss -ltunp` on the same population: 1,000 TCP
// listeners and 200 UDP sockets held open by this process. Run it inside a
// private network namespace so that the population is exactly that:
//   unshare -n sh -c 'ip link set lo up; build/release/bench/discovery_bench'
#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fcntl.h>
#include <vector>

#include "sockets/discovery.h"

extern char** environ;

namespace {

struct Population {
  std::vector<int> fds;
  Population(int tcp, int udp) {
    for (int i = 0; i < tcp + udp; ++i) {
      int fd = socket(AF_INET, i < tcp ? SOCK_STREAM : SOCK_DGRAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::abort();
      if (i < tcp && listen(fd, 16) != 0) std::abort();
      fds.push_back(fd);
    }
  }
  ~Population() {
    for (int fd : fds) close(fd);
  }
};

Population& population() {
  static Population p(1000, 200);
  return p;
}

void BM_ListListeners(benchmark::State& state) {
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

void BM_SsLtunp(benchmark::State& state) {
  population();
  char* argv[] = {const_cast<char*>("ss"), const_cast<char*>("-ltunp"), nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  for (auto _ : state) {
    pid_t pid = 0;
    if (posix_spawnp(&pid, "ss", &fa, nullptr, argv, environ) != 0) {
      state.SkipWithError("ss is not installed");
      break;
    }
    int status = 0;
    waitpid(pid, &status, 0);
  }
  posix_spawn_file_actions_destroy(&fa);
}

}  // namespace

BENCHMARK(BM_ListListeners)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(BM_SsLtunp)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK_MAIN();
