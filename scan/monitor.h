// The Monitor owns everything Kelvorn knows about this computer's listening
// sockets: the row table, the change-event log and the state of the scan
// cycle. Scan() and Snapshot() may be called from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/types.h"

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

  static constexpr std::size_t kProbeLimit = 24;
  static constexpr std::size_t kMaxEvents = 500;

  Monitor(Discover discover, ProbeRow probe, Clock clock = systemSeconds);

  // Runs one scan cycle, or returns at once when one is already running.
  // Never throws: a cycle that fails part-way merges nothing.
  void Scan();
  // A consistent copy of the rows (sorted by port, then protocol), the event
  // log and the scan state.
  kelvorn::Snapshot Snapshot() const;
  // The same, with the generation it belongs to.
  kelvorn::Snapshot Snapshot(std::uint64_t& generation) const;
  // The same as Snapshot(), for a caller that scans once and is done: the
  // rows and events are moved out rather than copied, and the monitor is
  // left without them (a later cycle finds every row new).
  kelvorn::Snapshot TakeSnapshot();

  // Counts every change of what Snapshot returns: scanning started or
  // ended, a cycle merged (with its events), an error recorded. Starts at 1.
  std::uint64_t Generation() const;
  // Called with the new generation after each change, on the thread that
  // made it and outside the monitor lock; calls may overlap when changes
  // come from several threads, so an observer compares generations.
  using Observer = std::function<void(std::uint64_t generation)>;
  void onChange(Observer observer);

  static std::int64_t systemSeconds();

 private:
  void runCycle();
  void closeCycle(std::int64_t startNs) noexcept;
  void merge(std::vector<Row>& rows);
  // Under the monitor lock: the scan state without rows or events, with
  // room for the rows reserved.
  kelvorn::Snapshot stateLocked() const;
  void event(const char* level, std::string text);
  // stored is the row's record from the last cycle, or null for a new row.
  void warnIfOpened(const Row* stored, const Row& row);
  // Both under the monitor lock: a new generation, then the observers
  // told of it once the lock is released.
  std::uint64_t changed() { return ++generation; }
  void notify(std::uint64_t gen) noexcept;

  Discover discover_;
  ProbeRow probe_;
  Clock clock_;

  mutable std::mutex mu;
  std::unordered_map<std::string, Row> rows;
  std::vector<Event> events;  // oldest first
  std::int64_t lastScan = kNoScanYet;
  std::int64_t scanMs = 0;
  bool scanning = false;
  bool started = false;
  std::string errText;
  std::uint64_t generation = 1;

  mutable std::mutex observersMu;
  std::vector<Observer> observers;
};

// The System rule: process 0 and 4, and the Windows system programs.
bool isSystemProcess(std::int64_t pid, const std::string& process);

// The name a row goes by in event texts.
std::string displayName(const Row& row);

}  // namespace kelvorn
