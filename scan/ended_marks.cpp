#include "scan/ended_marks.h"

#include <algorithm>

namespace kelvorn {

void EndedMarks::mark(std::int64_t pid, std::uint64_t startTime) {
  // The cap only bounds a page that ends processes in a loop while scans
  // are off.
  constexpr std::size_t kMaxMarks = 64;
  if (marks_.size() >= kMaxMarks) marks_.erase(marks_.begin());
  marks_.push_back({pid, startTime, 0});
}

void EndedMarks::unmark(std::int64_t pid, std::uint64_t startTime) {
  std::erase_if(marks_, [&](const Mark& m) { return m.pid == pid && m.startTime == startTime; });
}

bool EndedMarks::ended(const Listener& l) const {
  // The start time tells the ended process from a later one under its ID.
  return std::any_of(marks_.begin(), marks_.end(), [&](const Mark& m) {
    return m.pid == l.PID && m.startTime == l.StartTime;
  });
}

void EndedMarks::age() {
  for (Mark& m : marks_) ++m.cycles;
  std::erase_if(marks_, [](const Mark& m) { return m.cycles >= kCycles; });
}

}  // namespace kelvorn
