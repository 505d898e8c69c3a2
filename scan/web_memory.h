// What earlier scans learned of each TCP row's web attempts, so that a port
// that does not speak HTTP is not asked again every cycle and a web app
// that hangs is told apart from one that never answered. Only the running
// cycle touches it: read before the probes, written by the merge.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "core/types.h"

namespace kelvorn {

class WebMemory {
 public:
  // How long the finding that a process's port does not speak HTTP is
  // remembered before its web attempts are made again.
  static constexpr std::int64_t kNoHttpRememberedSeconds = 600;

  // What is remembered of the row (key: protocol, port and process ID) for
  // its probe now.
  WebPast past(const std::string& key, const Listener& l, std::int64_t now) const;
  // Keeps what this cycle's probe of a TCP row learned; a web app that now
  // has no HTTP answer keeps the service, title and link of stored (the
  // row's record from the last cycle, or null for a new row).
  void remember(const std::string& key, Row& row, const Row* stored, std::int64_t now);
  void forget(const std::string& key) { memory_.erase(key); }
  // The row under from is now the row under to (a restarted program): an
  // app that answered HTTP stays one, to be asked every scan.
  void move(const std::string& from, const std::string& to);

 private:
  struct Entry {
    std::string program;       // the process name and image path they were made against
    bool answered = false;     // answered HTTP in a scan of this process
    bool noHttp = false;       // the last attempts made found no HTTP
    std::int64_t triedAt = 0;  // when they were made
  };
  std::unordered_map<std::string, Entry> memory_;
};

}  // namespace kelvorn
