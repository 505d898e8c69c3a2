// The Monitor owns everything Kelvorn knows about this computer's listening
// sockets: the row table, the change-event log and the state of the scan
// cycle. Scan() and Snapshot() may be called from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/platform.h"
#include "core/types.h"
#include "scan/alert_rules.h"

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
  // Told the events each cycle wrote, oldest first, on the scanning thread
  // and outside the monitor lock.
  using EventSink = std::function<void(const std::vector<Event>& written)>;

  static constexpr std::size_t kProbeLimit = 24;
  static constexpr std::size_t kMaxEvents = 500;
  // How long the finding that a process's port does not speak HTTP is
  // remembered before its web attempts are made again.
  static constexpr std::int64_t kNoHttpRememberedSeconds = 600;
  // A certificate this close to its expiry warns, and warns again at most
  // once a day.
  static constexpr std::int64_t kCertWarnSeconds = 14 * 86400;
  static constexpr std::int64_t kCertRewarnSeconds = 86400;
  // How many merged cycles a process ended through Kelvorn stays marked:
  // its sockets leave the tables within a scan or two of its end.
  static constexpr int kEndedMarkCycles = 3;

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

  // Both are set once, before the first Scan.
  void rulesFrom(RulesSource source);
  void onEvents(EventSink sink);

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
  void merge(std::vector<Row>& rows);
  // Under the monitor lock: the scan state without rows or events, with
  // room for the rows reserved.
  kelvorn::Snapshot stateLocked() const;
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
  void event(const char* level, const char* kind, About what, std::string text, bool quiet = false);
  // Warns of the certificates of the rows that expire soon or have expired.
  void warnOfCertificates();
  // Whether the user ended the process of a gone row through Kelvorn.
  bool endedByUserLocked(const Listener& l) const;
  void ageEndedMarks();
  // Fills every row's SharedWith and warns of TCP ports shared since the
  // last cycle.
  void markSharedPorts();
  // stored is the row's record from the last cycle, or null for a new row.
  void warnIfOpened(const Row* stored, const Row& row);
  // What earlier scans learned of the web attempts of a TCP row's process
  // and port, for its probe.
  WebPast webPast(const std::string& key, const Listener& l, std::int64_t now) const;
  // Keeps what this cycle's probe of a TCP row learned; a web app that now
  // has no HTTP answer keeps the service, title and link of stored.
  void rememberWeb(const std::string& key, Row& row, const Row* stored, std::int64_t now);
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

  // What the web attempts found, by row key (protocol, port and process
  // ID). Read before the probes and written by merge: only the running
  // cycle touches it.
  struct WebMemory {
    std::string program;       // the process name and image path they were made against
    bool answered = false;     // answered HTTP in a scan of this process
    bool noHttp = false;       // the last attempts made found no HTTP
    std::int64_t triedAt = 0;  // when they were made
  };
  std::unordered_map<std::string, WebMemory> webMemory;
  // The TCP ports shared by programs after the last cycle: a port warns
  // again only once it has been unshared for a cycle.
  std::unordered_set<int> sharedTcpPorts;
  // What the certificate warnings of each row have said, by row key.
  struct CertMemory {
    std::int64_t expires = 0;   // the certificate they are about
    std::int64_t warnedAt = 0;  // the last "expires in" warning, 0 for none
    bool expiredTold = false;
  };
  std::unordered_map<std::string, CertMemory> certMemory;
  // The running cycle's copy of the rules (set just before its merge).
  AlertRules rules_;
  RulesSource rulesSource_;
  EventSink eventSink_;
  // The events written by the cycle being merged, for the sink.
  std::vector<Event> written_;
  // Processes the user ended through Kelvorn, under the monitor lock.
  struct EndedMark {
    std::int64_t pid = 0;
    std::uint64_t startTime = 0;
    int cycles = 0;  // merged cycles seen since
  };
  std::vector<EndedMark> ended;

  mutable std::mutex observersMu;
  std::vector<Observer> observers;
};

// The System rule: the Windows system programs, and with windowsIds
// process 0 and 4. On Linux an owner that could not be read (ID 0) is
// another account's program, no system row.
bool isSystemProcess(std::int64_t pid, const std::string& process,
                     bool windowsIds = kWindowsProcessIds);

// The name a row goes by in event texts.
std::string displayName(const Row& row);

}  // namespace kelvorn
