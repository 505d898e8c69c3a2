// Processes the user ended through Kelvorn: their rows are expected to go,
// which is logged but not sounded. A mark lasts a few merged cycles, as the
// ended process's sockets leave the tables within a scan or two.
#pragma once

#include <cstdint>
#include <vector>

#include "core/types.h"

namespace kelvorn {

class EndedMarks {
 public:
  static constexpr int kCycles = 3;

  // The process (ID and start time) is about to be ended; a handful at most
  // are pending at once.
  void mark(std::int64_t pid, std::uint64_t startTime);
  // Ending it failed.
  void unmark(std::int64_t pid, std::uint64_t startTime);
  // Whether the user ended the process of a gone row.
  bool ended(const Listener& l) const;
  // One merged cycle more for every mark; the old ones go.
  void age();

 private:
  struct Mark {
    std::int64_t pid = 0;
    std::uint64_t startTime = 0;
    int cycles = 0;  // merged cycles seen since
  };
  std::vector<Mark> marks_;
};

}  // namespace kelvorn
