// Project lookups kept off the scan's path. A folder on a hung network
// share, or on a file system served by a program that stopped answering
// (FUSE), blocks every read of it with no time limit of the system's own;
// another account can make its listener work in such a folder. Each
// lookup therefore runs on a helper thread and is waited for only until a
// deadline.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kelvorn {

// How long a scan waits for one process's project; a lookup takes well
// under a millisecond on a local disk.
inline constexpr std::chrono::milliseconds kProjectLookupLimit{1000};
// Helpers still blocked at once; past this no new one starts, so a stuck
// file system costs a few threads, never one per scan.
inline constexpr int kStuckLookupLimit = 4;

class ProjectLookups {
 public:
  explicit ProjectLookups(std::chrono::milliseconds limit = kProjectLookupLimit,
                          int stuckLimit = kStuckLookupLimit);

  // What lookup returns when it finishes within the limit; empty text when
  // it did not (it then runs on to its end on its own, and its answer is
  // dropped); nullopt, without waiting, while stuckLimit earlier lookups
  // are still blocked: the caller asks again later.
  std::optional<std::string> find(std::function<std::string()> lookup);

  // Helpers started and not yet finished (for tests).
  int running() const;

 private:
  std::chrono::milliseconds limit_;
  int stuckLimit_;
  // Shared with the helpers, which may outlive this object.
  std::shared_ptr<std::atomic<int>> running_;
};

}  // namespace kelvorn
