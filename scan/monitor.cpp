#include "scan/monitor.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <unordered_set>

#include "core/clock.h"
#include "core/parallel.h"
#include "scan/restarts.h"
#include "scan/row_link.h"

namespace kelvorn {
namespace {

std::string rowKey(const Listener& l) {
  return l.Proto + "/" + std::to_string(l.Port) + "/" + std::to_string(l.PID);
}

std::int64_t monotonicNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool byPortThenProto(const Row& a, const Row& b) {
  if (a.listener.Port != b.listener.Port) return a.listener.Port < b.listener.Port;
  if (a.listener.Proto != b.listener.Proto) return a.listener.Proto < b.listener.Proto;
  // The owners of one port in a steady order, for the rows' sharing lists.
  return a.listener.PID < b.listener.PID;
}

// The rows of the table sorted as pointers: a Row is half a kilobyte, and
// moving whole rows about while sorting costs more than the sort itself.
template <typename Table>
auto inSnapshotOrder(Table& table) {
  std::vector<decltype(&table.begin()->second)> order;
  order.reserve(table.size());
  for (auto& entry : table) order.push_back(&entry.second);
  std::sort(order.begin(), order.end(),
            [](const Row* a, const Row* b) { return byPortThenProto(*a, *b); });
  return order;
}

}  // namespace

Monitor::Monitor(Discover discover, ProbeRow probe, Clock clock)
    : discover_(std::move(discover)),
      probe_(std::move(probe)),
      clock_(std::move(clock)),
      log_([this] { return clock_(); }) {}

std::int64_t Monitor::systemSeconds() {
  return unixSeconds();
}

void Monitor::Scan() {
  std::uint64_t gen;
  {
    std::lock_guard lock(mu_);
    if (scanning_) return;
    scanning_ = true;
    gen = changed();
  }
  notify(gen);
  const std::int64_t startNs = monotonicNs();
  // The cycle ends on every path: a cycle left "scanning" would turn every
  // later one away and freeze the rows for good.
  struct CloseOnExit {
    Monitor& m;
    std::int64_t startNs;
    ~CloseOnExit() { m.closeCycle(startNs); }
  } close{*this, startNs};
  try {
    runCycle();
  } catch (const std::exception&) {
    // Out of memory in the middle of a cycle: it merges nothing, and the
    // next one starts from the rows as they were.
  }
}

void Monitor::runCycle() {
  auto listeners = discover_();
  if (!listeners) {
    std::uint64_t gen;
    {
      std::lock_guard lock(mu_);
      errText_ = listeners.error();
      gen = changed();
    }
    notify(gen);
    return;
  }

  // A program that restarted since the last scan is probed with what its
  // row's web attempts learned before.
  std::unordered_map<std::string, std::string> restarts;
  // Whether each listener is a row never probed before.
  std::vector<bool> fresh(listeners->size());
  {
    std::lock_guard lock(mu_);
    restarts = findRestarts(*listeners, rows_, rowKey);
    for (std::size_t i = 0; i < listeners->size(); ++i) {
      const std::string key = rowKey((*listeners)[i]);
      fresh[i] = !rows_.contains(key) && !restarts.contains(key);
    }
  }
  std::vector<Row> cycle;
  cycle.reserve(listeners->size());
  // The TCP rows, by where they stand in the probe order: those whose
  // probe did not fit in the last cycle first, then those never probed
  // (nothing earlier to show), then the rest.
  std::vector<std::size_t> owed, unprobed, tcp;
  const std::int64_t probeTime = clock_();
  const auto probeBy = std::chrono::steady_clock::now() +
                       (probeBudget_ ? probeBudget_() : kDefaultProbeBudget);
  for (std::size_t i = 0; i < listeners->size(); ++i) {
    Listener& l = (*listeners)[i];
    Row row;
    row.System = isSystemProcess(l.PID, l.Process);
    row.listener = std::move(l);
    if (row.listener.Proto == "TCP") {
      const std::string key = rowKey(row.listener);
      const auto restart = restarts.find(key);
      const std::string& pastKey = restart == restarts.end() ? key : restart->second;
      row.listener.Web = webMemory_.past(pastKey, row.listener, probeTime);
      // A new process is asked afresh whether it speaks HTTP; only an
      // earlier answer carries over.
      if (restart != restarts.end() && row.listener.Web == WebPast::NoHttp)
        row.listener.Web = WebPast::Unknown;
      row.listener.ProbeBy = probeBy;
      auto& group = owed_.contains(pastKey) ? owed : fresh[i] ? unprobed : tcp;
      group.push_back(cycle.size());
    } else {
      row.probe = probe_(row.listener);
    }
    cycle.push_back(std::move(row));
  }
  owed.insert(owed.end(), unprobed.begin(), unprobed.end());
  owed.insert(owed.end(), tcp.begin(), tcp.end());
  tcp = std::move(owed);
  // Each worker writes only the probe of its own row; the rows are read
  // again only after every worker has finished.
  std::mutex failedMu;
  std::exception_ptr failed;
  forEachBounded(tcp.size(), kProbeLimit, [&](std::size_t k) {
    Row& row = cycle[tcp[k]];
    try {
      row.probe = probe_(row.listener);
    } catch (...) {
      // Carried back to this thread: an exception must not leave a worker.
      std::lock_guard lock(failedMu);
      if (!failed) failed = std::current_exception();
    }
  });
  if (failed) std::rethrow_exception(failed);

  // Copied before the merge: the settings lock is never held with the
  // monitor lock.
  AlertRules rules = rulesSource_ ? rulesSource_() : AlertRules{};
  std::uint64_t gen;
  std::vector<Event> written;
  {
    std::lock_guard lock(mu_);
    log_.useRules(std::move(rules));
    merge(cycle, restarts);
    gen = contentChanged();
    written = log_.takeWritten();
  }
  notify(gen);
  if (eventSink_) eventSink_(written);
}

void Monitor::merge(std::vector<Row>& cycle,
                    const std::unordered_map<std::string, std::string>& restarts) {
  errText_.clear();
  const std::int64_t mergeTime = clock_();
  std::unordered_set<std::string> seen;
  seen.reserve(cycle.size());
  rows_.reserve(cycle.size());
  std::unordered_set<std::string> nowOwed;

  // A program that starts taking connections from every network deserves a
  // warning of its own, right after the row's other event of the cycle.
  const auto warnIfOpened = [this](const Row* stored, const Row& row) {
    if (row.System || row.listener.Proto != "TCP" || row.listener.Exposure != "all") return;
    if (stored && stored->listener.Exposure == "all") return;
    log_.exposed(row);
  };

  for (Row& row : cycle) {
    std::string key = rowKey(row.listener);
    seen.insert(key);
    auto it = rows_.find(key);
    std::int64_t restartedFrom = 0;
    if (it == rows_.end()) {
      // The row of the process this one replaced is its own row under the
      // new key: what was learned about it moves along.
      const auto restart = restarts.find(key);
      auto old = restart == restarts.end() ? rows_.end() : rows_.find(restart->second);
      if (old != rows_.end()) {
        restartedFrom = old->second.listener.PID;
        webMemory_.move(old->first, key);
        certificates_.move(old->first, key);
        auto node = rows_.extract(old);
        node.key() = key;
        it = rows_.insert(std::move(node)).position;
      }
    }
    if (row.probe.Deferred) {
      // Nothing was learned: the row's last facts stand, and it is asked
      // first next time.
      nowOwed.insert(key);
      if (it != rows_.end()) row.probe = it->second.probe;
    } else {
      webMemory_.remember(key, row, it == rows_.end() ? nullptr : &it->second, mergeTime);
    }
    if (restartedFrom != 0 && started_ && !row.System) log_.restarted(row, restartedFrom);
    if (it == rows_.end()) {
      row.FirstSeen = mergeTime;
      if (started_ && !row.System) log_.newRow(row);
      if (started_) warnIfOpened(nullptr, row);
      rows_.emplace(std::move(key), std::move(row));
      continue;
    }
    const Row& old = it->second;
    row.FirstSeen = old.FirstSeen;
    if (old.probe.Health != row.probe.Health && row.listener.Proto == "TCP")
      log_.healthChanged(old.probe.Health, row);
    warnIfOpened(&old, row);
    it->second = std::move(row);
  }

  for (auto it = rows_.begin(); it != rows_.end();) {
    if (seen.contains(it->first)) {
      ++it;
      continue;
    }
    const Row& gone = it->second;
    // The process the user just ended is expected to go: logged, not
    // sounded.
    if (!gone.System) log_.gone(gone, ended_.ended(gone.listener));
    webMemory_.forget(it->first);
    certificates_.forget(it->first);
    it = rows_.erase(it);
  }

  owed_ = std::move(nowOwed);

  const auto order = inSnapshotOrder(rows_);
  sharing_.mark(order, started_, log_);
  // Whether a row's port is shared decides what its link names.
  for (Row* row : order) {
    if (!row->probe.URL.empty()) row->probe.URL = rowLink(*row);
  }

  if (!started_) {
    started_ = true;
    log_.firstScan(cycle.size());
  }
  const std::vector<const Row*> rowsInOrder(order.begin(), order.end());
  certificates_.check(rowsInOrder, [](const Row& r) { return rowKey(r.listener); }, clock_(),
                      log_);
  ended_.age();
}

void Monitor::restoreEvents(std::vector<Event> past) {
  std::uint64_t gen;
  {
    std::lock_guard lock(mu_);
    log_.restore(std::move(past));
    gen = contentChanged();
  }
  notify(gen);
}

void Monitor::rulesFrom(RulesSource source) {
  rulesSource_ = std::move(source);
}

void Monitor::onEvents(EventSink sink) {
  eventSink_ = std::move(sink);
}

void Monitor::probeBudgetFrom(ProbeBudget budget) {
  probeBudget_ = std::move(budget);
}

void Monitor::endedByUser(std::int64_t pid, std::uint64_t startTime) {
  std::lock_guard lock(mu_);
  ended_.mark(pid, startTime);
}

void Monitor::forgetEnded(std::int64_t pid, std::uint64_t startTime) {
  std::lock_guard lock(mu_);
  ended_.unmark(pid, startTime);
}

void Monitor::closeCycle(std::int64_t startNs) noexcept {
  const std::int64_t elapsedNs = monotonicNs() - startNs;
  std::uint64_t gen;
  {
    std::lock_guard lock(mu_);
    scanning_ = false;
    lastScan_ = clock_();
    scanMs_ = elapsedNs / 1'000'000;
    gen = changed();
  }
  notify(gen);
}

std::uint64_t Monitor::Generation() const {
  std::lock_guard lock(mu_);
  return generation_;
}

std::uint64_t Monitor::ContentVersion() const {
  std::lock_guard lock(mu_);
  return content_;
}

void Monitor::onChange(Observer observer) {
  std::lock_guard lock(observersMu_);
  observers_.push_back(std::move(observer));
}

void Monitor::notify(std::uint64_t gen) noexcept {
  std::vector<Observer> copy;
  {
    std::lock_guard lock(observersMu_);
    copy = observers_;
  }
  for (const auto& o : copy) {
    // An observer that fails (out of memory while encoding) must not take
    // the cycle's end, or the other observers, with it.
    try {
      o(gen);
    } catch (...) {
    }
  }
}

kelvorn::Snapshot Monitor::Snapshot() const {
  std::uint64_t gen, content;
  return Snapshot(gen, content);
}

kelvorn::Snapshot Monitor::Snapshot(std::uint64_t& gen) const {
  std::uint64_t content;
  return Snapshot(gen, content);
}

kelvorn::Snapshot Monitor::Snapshot(std::uint64_t& gen, std::uint64_t& content) const {
  std::lock_guard lock(mu_);
  gen = generation_;
  content = content_;
  kelvorn::Snapshot s = stateLocked();
  s.Rows.reserve(rows_.size());
  for (const Row* row : inSnapshotOrder(rows_)) s.Rows.push_back(*row);
  s.Events = log_.events();
  return s;
}

kelvorn::Snapshot Monitor::State(std::uint64_t& gen, std::uint64_t& content) const {
  std::lock_guard lock(mu_);
  gen = generation_;
  content = content_;
  return stateLocked();
}

kelvorn::Snapshot Monitor::TakeSnapshot() {
  kelvorn::Snapshot s;
  std::uint64_t gen;
  {
    std::lock_guard lock(mu_);
    s = stateLocked();
    s.Rows.reserve(rows_.size());
    // The pointers lead into the table's nodes, which stay in place until
    // the table is cleared.
    for (Row* row : inSnapshotOrder(rows_)) s.Rows.push_back(std::move(*row));
    rows_.clear();
    s.Events = log_.takeAll();
    gen = contentChanged();
  }
  notify(gen);
  return s;
}

kelvorn::Snapshot Monitor::stateLocked() const {
  kelvorn::Snapshot s;
  s.LastScan = lastScan_;
  s.ScanMs = scanMs_;
  s.Scanning = scanning_;
  s.Error = errText_;
  return s;
}

}  // namespace kelvorn
