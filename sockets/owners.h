// Who owns a listener beyond its program name: the folder it works in, the
// project that folder belongs to (project/project.h), and the process that
// started it. A watcher's child ("node" started by "nodemon") comes back
// when ended; the parent tells the user whom to end instead.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/types.h"
#include "project/lookup.h"
#include "sockets/details.h"

namespace kelvorn {

// What is known of each process for its whole life, by process ID and
// start time: its project, so that its project files are read once in its
// life rather than every cycle, and whether its working folder may be read
// (DetailSource::mayReadWorkingFolder), so that its account and session
// are asked once. Only the processes of the latest cycle are kept. Project
// lookups run off the scan's path (project/lookup.h): one that does not
// finish in time leaves that process without a project for good, one that
// could not start is tried again next cycle.
class OwnerMemory {
 public:
  explicit OwnerMemory(ProjectLookups lookups = ProjectLookups()) : lookups_(std::move(lookups)) {}

  // The project of this process, looked up with find() the first time.
  template <typename Find>
  std::string project(std::uint32_t pid, std::uint64_t started, Find&& find) {
    // A start time that could not be read does not tell one life from the
    // next: such a process is looked up afresh.
    if (started == 0) return lookups_.find(std::forward<Find>(find)).value_or("");
    const Key key{pid, started};
    seen_.push_back(key);
    if (auto it = projects_.find(key); it != projects_.end()) return it->second;
    std::optional<std::string> found = lookups_.find(std::forward<Find>(find));
    if (!found) return {};
    return projects_.emplace(key, std::move(*found)).first->second;
  }
  // Whether the working folder of this process may be read, asked with
  // ask() the first time.
  template <typename Ask>
  bool folderReadable(std::uint32_t pid, std::uint64_t started, Ask&& ask) {
    return remembered(readable_, pid, started, std::forward<Ask>(ask));
  }
  // Forgets the processes not asked about since the last call.
  void endCycle();

 private:
  ProjectLookups lookups_;
  using Key = std::pair<std::uint32_t, std::uint64_t>;

  template <typename Value, typename Find>
  Value remembered(std::map<Key, Value>& known, std::uint32_t pid, std::uint64_t started,
                   Find&& find) {
    // A start time that could not be read does not tell one life from the
    // next: such a process is asked afresh.
    if (started == 0) return find();
    const Key key{pid, started};
    seen_.push_back(key);
    auto [it, fresh] = known.try_emplace(key);
    if (fresh) it->second = find();
    return it->second;
  }

  std::map<Key, std::string> projects_;
  std::map<Key, bool> readable_;
  std::vector<Key> seen_;
};

// Fills Cwd, Project, ParentPID and ParentName of every listener whose
// owner is one of pids (sorted, unique). commandLines holds the command
// lines already read this cycle; a runtime parent's is read only when
// missing there. services names the processes that run services, whose
// working folder is never read. home is the user's home folder, where the
// project search stops.
void describeOwners(std::vector<Listener>& listeners, std::span<const std::uint32_t> pids,
                    DetailSource& source,
                    const std::unordered_map<std::uint32_t, std::string>& commandLines,
                    const ServiceNames& services, OwnerMemory& memory, const std::string& home);

}  // namespace kelvorn
