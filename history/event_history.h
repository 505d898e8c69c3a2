// The event history: events.jsonl in the data folder, one event a line as
// the snapshot writes it (compact, without "read"), so that what happened
// survives a restart. Copies of Kelvorn on other ports share the files:
// each scan's lines go in one appending write, and the file rotates by
// rename to events.1.jsonl (one older file kept) once it reaches 1 MiB.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.h"

namespace kelvorn {

inline constexpr const char* kHistoryFile = "events.jsonl";
inline constexpr const char* kOlderHistoryFile = "events.1.jsonl";

class EventHistory {
 public:
  static constexpr std::uintmax_t kRotateBytes = 1 << 20;

  explicit EventHistory(std::filesystem::path folder) : folder_(std::move(folder)) {}

  // Appends the events, oldest first. Returns what went wrong the first
  // time writing fails, for the log, and nothing after: a history that
  // cannot be written must not fill the log.
  std::optional<std::string> append(const std::vector<Event>& events);

  // Every event of both files, oldest first; lines that are not events (a
  // line torn by a crash, anything foreign) are skipped.
  std::vector<Event> readAll() const;
  // The newest count events, marked read: they were seen in an earlier run.
  std::vector<Event> recent(std::size_t count) const;

 private:
  std::filesystem::path folder_;
  bool failed_ = false;
  bool checkedEnd_ = false;
};

// One event as its history line, with the line feed.
std::string historyLine(const Event& e);
// The event of one line (without its line feed); nothing for a line that
// is not one.
std::optional<Event> eventFromLine(std::string_view line);

}  // namespace kelvorn
