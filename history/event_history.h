// The event history: events.jsonl in the data folder, one line per event as
// the snapshot writes it (compact, without "read"), so that what happened
// survives a restart. Copies of Kelvorn on other ports share the files:
// each scan's lines go in one appending write, and the file rotates by
// rename to events.1.jsonl (one older file kept) once it reaches
// kRotateBytes.
//
// A port that comes and goes all day must not push everything else out:
// within an hour of the first event of a port and kind, later events of
// that port and kind are counted instead of written, and written as one
// line when the hour ends or Kelvorn stops: the newest of them with "count"
// (how many events the line stands for) and "first" (the time of the first
// of them). And events about sockets of other accounts may fill at most a
// quarter of a file, so that another account cannot flush the user's own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.h"

namespace kelvorn {

inline constexpr const char* kHistoryFile = "events.jsonl";
inline constexpr const char* kOlderHistoryFile = "events.1.jsonl";

// Whether an event is about a socket of another account: its owner could
// not be named. Kelvorn without administrator rights cannot name the
// program behind another account's socket (Linux gives it PID 0); an event
// about no row (port 0) is nobody's.
bool aboutAnotherAccount(const Event& e);

class EventHistory {
 public:
  // The history keeps at least a week of 2,000 events a day: a day of
  // 2,000 lines takes about 0.6 MB (300 bytes a line, with a title and a
  // program name of usual length, "count" and "first"), so a week takes
  // about 4.2 MB, and a file holds 6 MiB of the user's own lines besides
  // the other accounts' quarter. The two files stay under 16 MiB.
  static constexpr std::uintmax_t kRotateBytes = 8u << 20;
  static constexpr std::uintmax_t kOtherAccountsBytes = kRotateBytes / 4;
  // Repeats of one port and kind within this long of the first are one line.
  static constexpr std::int64_t kRepeatWindowSeconds = 3600;
  // A failure to write is logged at most once in this long.
  static constexpr std::int64_t kFailureLogSeconds = 600;

  // Wall-clock time in whole Unix seconds: when a window of repeats ends,
  // and when a failure was last logged.
  using Clock = std::function<std::int64_t()>;

  explicit EventHistory(std::filesystem::path folder, Clock clock = {});

  // Both may be called from any thread.
  // Appends the events, oldest first, as the rules above say, together
  // with the counted lines whose hour has ended. Returns lines for the log:
  // a failure to write (at most once in kFailureLogSeconds, with how many
  // failed since the last one logged), writing that works again, other
  // accounts' events that no longer fit.
  std::vector<std::string> append(const std::vector<Event>& events);
  // Writes every counted line now: Kelvorn stops.
  std::vector<std::string> flush();

  // Every event of both files, oldest first; lines that are not events (a
  // line torn by a crash, anything foreign) are skipped.
  std::vector<Event> readAll() const;
  // The newest count events, marked read: they were seen in an earlier run.
  std::vector<Event> recent(std::size_t count) const;

 private:
  // The repeats of one port and kind since the first event of its window.
  struct Window {
    std::int64_t start = 0;  // the time of the event written at once
    Event newest;            // the newest counted event, its count and first
  };

  // Adds the lines whose window ended by now to lines.
  void closeWindows(std::int64_t now, bool all, std::string& lines);
  // Adds a line unless it is another account's and their share is full.
  void addLine(const Event& e, std::string& lines);
  std::vector<std::string> write(std::string lines);

  std::filesystem::path folder_;
  Clock clock_;
  // Held through each append and flush: the scan thread appends, and the
  // last words of a process that ends flush from another thread.
  std::mutex mu_;
  std::map<std::string, Window> windows_;  // by protocol, port and kind
  // The bytes of other accounts' lines in the current file, as far as this
  // copy knows: read from the file when it first writes there, and after
  // the file was renamed under it.
  std::optional<std::uintmax_t> otherBytes_;
  std::uintmax_t lastSize_ = 0;
  // Other accounts' lines were left out since the file was last renamed,
  // and whether the log was told so.
  bool droppedOther_ = false;
  bool droppedOtherTold_ = false;
  // Whether the file may end part-way through a line: at the first write of
  // a run (a copy that crashed while writing), and after any failed write
  // (a disk that filled part-way).
  bool checkEnd_ = true;
  // Failed writes not yet told, when a failure was last told, and whether
  // the last failure told has been followed by a write that worked.
  std::int64_t untoldFailures_ = 0;
  std::optional<std::int64_t> failureToldAt_;
  bool failureTold_ = false;
};

// One event as its history line, with the line feed.
std::string historyLine(const Event& e);
// The event of one line (without its line feed); nothing for a line that
// is not one.
std::optional<Event> eventFromLine(std::string_view line);

}  // namespace kelvorn
