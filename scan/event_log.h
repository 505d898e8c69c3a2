// The change-event log: the words of every event a scan cycle writes, and
// the user's rules and baseline deciding which are written and which are
// quiet. Kept under the monitor's lock; the newest kMaxEvents stay.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.h"
#include "scan/alert_rules.h"

namespace kelvorn {

// The name a row goes by in event texts.
std::string displayName(const Row& row);

class EventLog {
 public:
  static constexpr std::size_t kMaxEvents = 500;
  // Wall-clock time in whole Unix seconds, the time of each event.
  using Clock = std::function<std::int64_t()>;

  explicit EventLog(Clock clock) : clock_(std::move(clock)) {}

  // The rules the events of the running cycle are judged by.
  void useRules(AlertRules rules) { rules_ = std::move(rules); }

  // One event of each kind, about a row (see Event::Kind).
  void newRow(const Row& row);
  // quiet: the user ended the row's process through Kelvorn.
  void gone(const Row& row, bool quiet);
  // The same program took the row's place under a new process ID between
  // two scans (oldPid its ID before): told, never sounded.
  void restarted(const Row& row, std::int64_t oldPid);
  // A TCP row's health moved from was to what row has now.
  void healthChanged(std::string_view was, const Row& row);
  void exposed(const Row& row);
  void firstScan(std::size_t rows);
  // owners: the rows holding one TCP port on different addresses, the
  // newest first.
  void shared(const std::vector<const Row*>& owners);
  void certificateExpired(const Row& row);
  void certificateExpiring(const Row& row, std::int64_t secondsLeft);

  // The log, oldest first.
  const std::vector<Event>& events() const { return events_; }
  // The events written since the last call, oldest first.
  std::vector<Event> takeWritten();
  // Moves the log out, leaving it empty.
  std::vector<Event> takeAll();
  // The events of an earlier run put before this run's.
  void restore(std::vector<Event> past);

 private:
  // What an event is about: the row's protocol, port, process ID and
  // program; empty and 0 for none.
  struct About {
    std::string_view proto;
    int port = 0;
    std::int64_t pid = 0;
    std::string_view process;
  };
  static About about(const Listener& l) { return {l.Proto, l.Port, l.PID, l.Process}; }
  // Writes an event unless the rules ignore its port; quiet as the rules,
  // the baseline and quiet together decide.
  void write(const char* level, const char* kind, About what, std::string text,
             bool quiet = false);

  Clock clock_;
  AlertRules rules_;
  std::vector<Event> events_;
  std::vector<Event> written_;
};

}  // namespace kelvorn
