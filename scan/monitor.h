// The Monitor owns everything Kelvorn knows about this computer's listening
// sockets: the row table, the change-event log and the state of the scan
// cycle. Scan() and Snapshot() may be called from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/types.h"
#include "scan/alert_rules.h"
#include "scan/certificate_warnings.h"
#include "scan/ended_marks.h"
#include "scan/event_log.h"
#include "scan/sharing.h"
#include "scan/system_processes.h"
#include "scan/web_memory.h"

namespace kelvorn {

class Monitor {
 public:
  // Reads the current listeners (listener discovery).
  using Discover = std::function<std::expected<std::vector<Listener>, std::string>()>;
  // Fills the probe fields for one listener. Called concurrently for TCP
  // rows (at most kProbeLimit at once) and inline for every other row.
  using ProbeRow = std::function<Probe(const Listener&)>;
  // Wall-clock time in whole Unix seconds.
  using Clock = std::function<std::int64_t()>;
  // The user's rules and baseline as they are now. Called by each cycle
  // just before it merges, outside the monitor lock, so a change applies
  // from the next scan on.
  using RulesSource = std::function<AlertRules()>;
  // Told the events each merged cycle wrote, oldest first (none, for a
  // cycle that wrote none), on the scanning thread and outside the monitor
  // lock.
  using EventSink = std::function<void(const std::vector<Event>& written)>;
  // How long the probes of one cycle may take together (see ProbeBy and
  // Probe::Deferred), asked at the start of each cycle's probe stage.
  using ProbeBudget = std::function<std::chrono::milliseconds()>;

  static constexpr std::size_t kProbeLimit = 24;
  static constexpr std::chrono::milliseconds kDefaultProbeBudget{10000};
  static constexpr std::size_t kMaxEvents = EventLog::kMaxEvents;

  Monitor(Discover discover, ProbeRow probe, Clock clock = systemSeconds);

  // Runs one scan cycle, or returns at once when one is already running.
  // Never throws: a cycle that fails part-way merges nothing.
  void Scan();
  // A consistent copy of the rows (sorted by port, then protocol), the event
  // log and the scan state.
  kelvorn::Snapshot Snapshot() const;
  // The same, with the generation and the content version it belongs to.
  kelvorn::Snapshot Snapshot(std::uint64_t& generation) const;
  kelvorn::Snapshot Snapshot(std::uint64_t& generation, std::uint64_t& content) const;
  // The scan state alone, without rows or events, with the generation and
  // the content version it belongs to: enough for a change that left the
  // rows and events as they were.
  kelvorn::Snapshot State(std::uint64_t& generation, std::uint64_t& content) const;
  // The same as Snapshot(), for a caller that scans once and is done: the
  // rows and events are moved out rather than copied, and the monitor is
  // left without them (a later cycle finds every row new).
  kelvorn::Snapshot TakeSnapshot();

  // Counts every change of what Snapshot returns: scanning started or
  // ended, a cycle merged (with its events), an error recorded. Starts at 1.
  std::uint64_t Generation() const;
  // Counts the changes of the rows and events alone (a merge, restored
  // events, a taken snapshot); a change of the scan state leaves it. Starts
  // at 1.
  std::uint64_t ContentVersion() const;
  // Called with the new generation after each change, on the thread that
  // made it and outside the monitor lock; calls may overlap when changes
  // come from several threads, so an observer compares generations.
  using Observer = std::function<void(std::uint64_t generation)>;
  void onChange(Observer observer);

  // Each is set once, before the first Scan; without a budget the probes
  // of a cycle have kDefaultProbeBudget.
  void rulesFrom(RulesSource source);
  void onEvents(EventSink sink);
  void probeBudgetFrom(ProbeBudget budget);

  // The events of an earlier run, oldest first, put before this run's (the
  // log keeps its newest kMaxEvents).
  void restoreEvents(std::vector<Event> past);

  // The user ended this process (ID and start time) through Kelvorn: the
  // rows that go with it in the next few cycles are quiet. forgetEnded
  // takes the mark back when ending it failed.
  void endedByUser(std::int64_t pid, std::uint64_t startTime);
  void forgetEnded(std::int64_t pid, std::uint64_t startTime);

  static std::int64_t systemSeconds();

 private:
  void runCycle();
  void closeCycle(std::int64_t startNs) noexcept;
  // restarts: the rows of this cycle that take over a row of the last one
  // (scan/restarts.h), by key.
  void merge(std::vector<Row>& rows,
             const std::unordered_map<std::string, std::string>& restarts);
  // Under the monitor lock: the scan state without rows or events.
  kelvorn::Snapshot stateLocked() const;
  // Both under the monitor lock: a new generation (and, for a change of
  // the rows or events, a new content version), then the observers told of
  // it once the lock is released.
  std::uint64_t changed() { return ++generation_; }
  std::uint64_t contentChanged() {
    ++content_;
    return changed();
  }
  void notify(std::uint64_t gen) noexcept;

  Discover discover_;
  ProbeRow probe_;
  Clock clock_;

  mutable std::mutex mu_;
  std::unordered_map<std::string, Row> rows_;
  EventLog log_;
  std::int64_t lastScan_ = kNoScanYet;
  std::int64_t scanMs_ = 0;
  bool scanning_ = false;
  bool started_ = false;
  std::string errText_;
  std::uint64_t generation_ = 1;
  std::uint64_t content_ = 1;

  // Only the running cycle touches these: read before the probes, written
  // by the merge.
  WebMemory webMemory_;
  SharingWarnings sharing_;
  CertificateWarnings certificates_;
  // The rows whose probe did not fit in the last cycle's budget, by key:
  // they are probed first in the next one.
  std::unordered_set<std::string> owed_;
  // The running cycle's copy of the rules is taken just before its merge.
  RulesSource rulesSource_;
  EventSink eventSink_;
  ProbeBudget probeBudget_;
  // Under the monitor lock.
  EndedMarks ended_;

  mutable std::mutex observersMu_;
  std::vector<Observer> observers_;
};

}  // namespace kelvorn
