// What a scan cycle costs when many ports accept connections and never
// answer: 40 such listeners on loopback, scanned by the monitor with the real
// probe stage, cycle after cycle. Prints each cycle's time. Run it inside a
// private network namespace:
//   unshare -n sh -c 'ip link set lo up; build/release/bench/silent_ports_bench [cycles]'
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "probe/catalogue.h"
#include "probe/probe.h"
#include "scan/monitor.h"

namespace {

constexpr int kSilentPorts = 40;

// Listeners that accept every connection, read what arrives and never
// write a byte; a connection is closed when its peer closes it.
class SilentListeners {
 public:
  SilentListeners() {
    while (static_cast<int>(listening_.size()) < kSilentPorts) {
      int fd = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
          listen(fd, 128) != 0)
        std::abort();
      socklen_t len = sizeof a;
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
      const int port = ntohs(a.sin_port);
      // A catalogued port would be checked by its catalogue entry instead.
      if (kelvorn::lookupPort(port).found) {
        close(fd);
        continue;
      }
      listening_.push_back(fd);
      ports_.push_back(port);
    }
    thread_ = std::thread([this] { run(); });
  }
  ~SilentListeners() {
    stop_ = true;
    thread_.join();
    for (int fd : listening_) close(fd);
    for (int fd : accepted_) close(fd);
  }
  const std::vector<int>& ports() const { return ports_; }

 private:
  void run() {
    while (!stop_) {
      std::vector<pollfd> fds;
      for (int fd : listening_) fds.push_back({fd, POLLIN, 0});
      for (int fd : accepted_) fds.push_back({fd, POLLIN, 0});
      if (poll(fds.data(), fds.size(), 100) <= 0) continue;
      std::vector<int> keep;
      for (std::size_t i = 0; i < fds.size(); ++i) {
        const bool isListener = i < listening_.size();
        if (isListener) {
          if (fds[i].revents & POLLIN) {
            int c = accept(fds[i].fd, nullptr, nullptr);
            if (c >= 0) keep.push_back(c);
          }
          continue;
        }
        if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
          char buf[4096];
          if (read(fds[i].fd, buf, sizeof buf) <= 0) {
            close(fds[i].fd);
            continue;
          }
        }
        keep.push_back(fds[i].fd);
      }
      accepted_ = std::move(keep);
    }
  }

  std::vector<int> listening_;
  std::vector<int> ports_;
  std::vector<int> accepted_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
  const int cycles = argc > 1 ? std::atoi(argv[1]) : 4;
  SilentListeners silent;
  std::vector<kelvorn::Listener> listeners;
  for (int i = 0; i < kSilentPorts; ++i) {
    listeners.push_back(
        {"TCP", "127.0.0.1", silent.ports()[i], 1000 + i, "silent" + std::to_string(i), ""});
  }
  kelvorn::Monitor monitor(
      [&]() -> std::expected<std::vector<kelvorn::Listener>, std::string> { return listeners; },
      kelvorn::probeRow);
  std::printf("%d listeners that accept and never answer\n", kSilentPorts);
  for (int c = 1; c <= cycles; ++c) {
    const auto start = std::chrono::steady_clock::now();
    monitor.Scan();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    const kelvorn::Snapshot s = monitor.Snapshot();
    std::printf("cycle %d: %lld ms (first row: %s, %s)\n", c, static_cast<long long>(ms),
                s.Rows.empty() ? "-" : s.Rows[0].probe.Health.c_str(),
                s.Rows.empty() ? "-" : s.Rows[0].probe.Note.c_str());
  }
  return 0;
}
