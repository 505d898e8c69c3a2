#include "scan/monitor.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <exception>
#include <iterator>
#include <mutex>
#include <string_view>
#include <unordered_set>

#include "core/clock.h"
#include "core/parallel.h"
#include "core/text.h"
#include "scan/sharing.h"

namespace kelvorn {
namespace {

// Lower-case names of the programs whose sockets belong to Windows itself.
constexpr std::array<std::string_view, 13> kSystemProcesses = {
    "system",       "svchost.exe",         "lsass.exe",         "wininit.exe",
    "services.exe", "spoolsv.exe",         "smss.exe",          "csrss.exe",
    "winlogon.exe", "system idle process", "searchindexer.exe", "msmpeng.exe",
    "lsaiso.exe"};

std::string rowKey(const Listener& l) {
  return l.Proto + "/" + std::to_string(l.Port) + "/" + std::to_string(l.PID);
}

std::string num(std::int64_t n) {
  return std::to_string(n);
}

std::int64_t monotonicNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The program behind a row's process ID, for telling a new process under a
// reused ID.
std::string programOf(const Listener& l) {
  return l.Process + '\n' + l.Path;
}

// A row's owner as a sharing warning names it.
std::string ownerName(const Listener& l) {
  if (!l.Process.empty()) return l.Process;
  if (l.PID == 0 && !kWindowsProcessIds) return "another account's program";
  return "PID " + num(l.PID);
}

// A row's addresses in a sentence that already separates owners by commas.
std::string addressWords(const std::string& joined) {
  std::string out;
  for (std::size_t from = 0;;) {
    const std::size_t comma = joined.find(", ", from);
    out.append(joined, from, comma == std::string::npos ? std::string::npos : comma - from);
    if (comma == std::string::npos) return out;
    out += " and ";
    from = comma + 2;
  }
}

// Keeps the newest kMaxEvents of the log.
void trimEvents(std::vector<Event>& log) {
  if (log.size() > Monitor::kMaxEvents) {
    log.erase(log.begin(),
              log.begin() + static_cast<std::ptrdiff_t>(log.size() - Monitor::kMaxEvents));
  }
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

bool isSystemProcess(std::int64_t pid, const std::string& process, bool windowsIds) {
  if (windowsIds && (pid == 0 || pid == 4)) return true;
  std::string lower = asciiLower(process);
  return std::find(kSystemProcesses.begin(), kSystemProcesses.end(), lower) !=
         kSystemProcesses.end();
}

std::string displayName(const Row& row) {
  const std::string& title = row.probe.Title;
  if (!title.empty() && title.size() < 40) return title;
  if (!row.probe.Service.empty()) return row.probe.Service;
  return "Service";
}

Monitor::Monitor(Discover discover, ProbeRow probe, Clock clock)
    : discover_(std::move(discover)), probe_(std::move(probe)), clock_(std::move(clock)) {}

std::int64_t Monitor::systemSeconds() {
  return unixSeconds();
}

void Monitor::Scan() {
  std::uint64_t gen;
  {
    std::lock_guard lock(mu);
    if (scanning) return;
    scanning = true;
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
      std::lock_guard lock(mu);
      errText = listeners.error();
      gen = changed();
    }
    notify(gen);
    return;
  }

  std::vector<Row> cycle;
  cycle.reserve(listeners->size());
  std::vector<std::size_t> tcp;
  const std::int64_t probeTime = clock_();
  for (auto& l : *listeners) {
    Row row;
    row.System = isSystemProcess(l.PID, l.Process);
    row.listener = std::move(l);
    if (row.listener.Proto == "TCP") {
      row.listener.Web = webPast(rowKey(row.listener), row.listener, probeTime);
      tcp.push_back(cycle.size());
    } else {
      row.probe = probe_(row.listener);
    }
    cycle.push_back(std::move(row));
  }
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
  rules_ = rulesSource_ ? rulesSource_() : AlertRules{};
  std::uint64_t gen;
  std::vector<Event> written;
  {
    std::lock_guard lock(mu);
    merge(cycle);
    gen = changed();
    written = std::move(written_);
    written_.clear();
  }
  notify(gen);
  if (eventSink_ && !written.empty()) eventSink_(written);
}

void Monitor::merge(std::vector<Row>& cycle) {
  errText.clear();
  const std::int64_t mergeTime = clock_();
  std::unordered_set<std::string> seen;
  seen.reserve(cycle.size());
  rows.reserve(cycle.size());

  for (Row& row : cycle) {
    std::string key = rowKey(row.listener);
    seen.insert(key);
    auto it = rows.find(key);
    rememberWeb(key, row, it == rows.end() ? nullptr : &it->second, mergeTime);
    if (it == rows.end()) {
      row.FirstSeen = mergeTime;
      if (started && !row.System) {
        event("info", "new", about(row.listener),
              "New: " + displayName(row) + " on " + row.listener.Proto + " port " +
                  num(row.listener.Port) + " (" + row.listener.Process + ")");
      }
      if (started) warnIfOpened(nullptr, row);
      rows.emplace(std::move(key), std::move(row));
      continue;
    }
    const Row& old = it->second;
    row.FirstSeen = old.FirstSeen;
    const std::string& was = old.probe.Health;
    const std::string& now = row.probe.Health;
    if (was != now && row.listener.Proto == "TCP") {
      if (now == "down") {
        event("alert", "down", about(row.listener),
              displayName(row) + " :" + num(row.listener.Port) + " (" + row.listener.Process +
                  ") stopped answering");
      } else if (now == "warn") {
        event("warn", "errors", about(row.listener),
              displayName(row) + " :" + num(row.listener.Port) + " returns errors (" +
                  row.probe.Note + ")");
      } else if (now == "ok" && (was == "down" || was == "warn")) {
        event("info", "healthy", about(row.listener),
              displayName(row) + " :" + num(row.listener.Port) + " is healthy again");
      }
    }
    warnIfOpened(&old, row);
    it->second = std::move(row);
  }

  for (auto it = rows.begin(); it != rows.end();) {
    if (seen.contains(it->first)) {
      ++it;
      continue;
    }
    const Row& gone = it->second;
    if (!gone.System) {
      // The process the user just ended is expected to go: logged, not
      // sounded.
      event("alert", "gone", about(gone.listener),
            "Gone: " + displayName(gone) + " on " + gone.listener.Proto + " port " +
                num(gone.listener.Port) + " (" + gone.listener.Process + ") is no longer listening",
            endedByUserLocked(gone.listener));
    }
    webMemory.erase(it->first);
    certMemory.erase(it->first);
    it = rows.erase(it);
  }

  markSharedPorts();

  if (!started) {
    started = true;
    event("info", "first-scan", {},
          "First scan: " + std::to_string(cycle.size()) + " listening ports found");
  }
  warnOfCertificates();
  ageEndedMarks();
}

// A certificate that runs out takes its service down for every browser; a
// warning ahead of time, repeated daily, and one alert once it has run out.
void Monitor::warnOfCertificates() {
  const std::int64_t now = clock_();
  for (const Row* row : inSnapshotOrder(rows)) {
    const Probe::Certificate& cert = row->probe.Cert;
    if (cert.empty() || cert.Expires == 0) continue;
    CertMemory& m = certMemory[rowKey(row->listener)];
    // A renewed certificate starts afresh.
    if (m.expires != cert.Expires) m = CertMemory{cert.Expires};
    const std::int64_t left = cert.Expires - now;
    const std::string name = "Certificate of " + displayName(*row) + " :" + num(row->listener.Port);
    if (left < 0) {
      if (m.expiredTold) continue;
      m.expiredTold = true;
      event("alert", "cert-expired", about(row->listener), name + " has expired");
    } else if (left < kCertWarnSeconds) {
      if (m.warnedAt != 0 && now - m.warnedAt < kCertRewarnSeconds) continue;
      m.warnedAt = now;
      const std::int64_t days = left / 86400;
      const std::string when = days == 0   ? "today"
                               : days == 1 ? "in 1 day"
                                           : "in " + num(days) + " days";
      event("warn", "cert-expiring", about(row->listener), name + " expires " + when);
    }
  }
}

// Rows learn who else holds their port; a TCP port that has just become
// shared is worth a warning, as a server started there may not be the one
// a browser reaches. UDP ports are shared on purpose (mDNS, SSDP) and only
// carry the mark.
void Monitor::markSharedPorts() {
  const auto order = inSnapshotOrder(rows);
  markShared(order);
  std::unordered_set<int> nowShared;
  for (std::size_t start = 0; start < order.size();) {
    std::size_t end = start + 1;
    while (end < order.size() && order[end]->listener.Port == order[start]->listener.Port &&
           order[end]->listener.Proto == order[start]->listener.Proto) {
      ++end;
    }
    const Listener& first = order[start]->listener;
    std::vector<const Row*> owners;
    bool anyProgram = false;
    for (std::size_t i = start; i < end; ++i) {
      if (order[i]->SharedWith.empty()) continue;
      owners.push_back(order[i]);
      anyProgram = anyProgram || !order[i]->System;
    }
    const std::size_t count = owners.size();
    start = end;
    if (first.Proto != "TCP" || count == 0) continue;
    nowShared.insert(first.Port);
    // Windows sharing a port with itself is its own business, as its rows'
    // coming and going is.
    if (!started || sharedTcpPorts.contains(first.Port) || !anyProgram) continue;
    std::stable_sort(owners.begin(), owners.end(),
                     [](const Row* a, const Row* b) { return a->FirstSeen > b->FirstSeen; });
    // The newest owner is the one that made the port shared.
    const Listener& newest = owners[0]->listener;
    std::string text = (count == 2 ? std::string("Two") : num(static_cast<std::int64_t>(count))) +
                       " programs share TCP port " + num(first.Port) + ": ";
    for (std::size_t i = 0; i < count; ++i) {
      if (i > 0) text += ", ";
      text += ownerName(owners[i]->listener) + " on " + addressWords(owners[i]->listener.Addr);
    }
    event("warn", "shared", {first.Proto, first.Port, newest.PID, newest.Process}, std::move(text));
  }
  sharedTcpPorts = std::move(nowShared);
}

// A program that starts taking connections from every network deserves a
// warning of its own, right after the row's other event of the cycle.
void Monitor::warnIfOpened(const Row* stored, const Row& row) {
  if (row.System || row.listener.Proto != "TCP" || row.listener.Exposure != "all") return;
  if (stored && stored->listener.Exposure == "all") return;
  event("warn", "exposed", about(row.listener),
        "Open to the network: " + displayName(row) + " on TCP port " + num(row.listener.Port) +
            " (" + row.listener.Process + ")");
}

WebPast Monitor::webPast(const std::string& key, const Listener& l, std::int64_t now) const {
  auto it = webMemory.find(key);
  // The same process ID under another program is another process.
  if (it == webMemory.end() || it->second.program != programOf(l)) return WebPast::Unknown;
  const WebMemory& m = it->second;
  if (m.answered) return WebPast::Answered;
  if (m.noHttp && now - m.triedAt < kNoHttpRememberedSeconds) return WebPast::NoHttp;
  return WebPast::Unknown;
}

void Monitor::rememberWeb(const std::string& key, Row& row, const Row* stored, std::int64_t now) {
  if (row.listener.Proto != "TCP") return;
  Probe& p = row.probe;
  if (stored && row.listener.Web == WebPast::Answered && p.Note == kNoHttpAnswer) {
    p.Service = stored->probe.Service;
    p.Kind = stored->probe.Kind;
    p.Title = stored->probe.Title;
    p.URL = stored->probe.URL;
  }
  // Remembered findings stand as they are; an app that answered once is
  // tried every scan, so that a hang and the recovery are both seen.
  if (row.listener.Web != WebPast::Unknown && p.Status <= 0) return;
  WebMemory& m = webMemory[key];
  m = WebMemory{programOf(row.listener)};
  m.answered = p.Status > 0;
  // A port that took the connection and gave no HTTP answer; one that
  // refused it was never asked.
  m.noHttp = !m.answered && p.Health != "down";
  m.triedAt = now;
}

void Monitor::event(const char* level, const char* kind, About what, std::string text, bool quiet) {
  const auto outcome = alertOutcome(rules_, kind, what.proto, what.port, what.process, quiet);
  if (!outcome) return;
  Event e{clock_(), level, std::move(text)};
  e.Kind = kind;
  e.Proto = what.proto;
  e.Port = what.port;
  e.PID = what.pid;
  e.Process = what.process;
  e.Quiet = *outcome;
  written_.push_back(e);
  events.push_back(std::move(e));
  trimEvents(events);
}

void Monitor::restoreEvents(std::vector<Event> past) {
  std::uint64_t gen;
  {
    std::lock_guard lock(mu);
    past.insert(past.end(), std::make_move_iterator(events.begin()),
                std::make_move_iterator(events.end()));
    events = std::move(past);
    trimEvents(events);
    gen = changed();
  }
  notify(gen);
}

void Monitor::rulesFrom(RulesSource source) {
  rulesSource_ = std::move(source);
}

void Monitor::onEvents(EventSink sink) {
  eventSink_ = std::move(sink);
}

void Monitor::endedByUser(std::int64_t pid, std::uint64_t startTime) {
  // A handful at most are pending at once; the cap only bounds a page
  // that ends processes in a loop while scans are off.
  constexpr std::size_t kMaxMarks = 64;
  std::lock_guard lock(mu);
  if (ended.size() >= kMaxMarks) ended.erase(ended.begin());
  ended.push_back({pid, startTime, 0});
}

void Monitor::forgetEnded(std::int64_t pid, std::uint64_t startTime) {
  std::lock_guard lock(mu);
  std::erase_if(ended,
                [&](const EndedMark& m) { return m.pid == pid && m.startTime == startTime; });
}

bool Monitor::endedByUserLocked(const Listener& l) const {
  // The start time tells the ended process from a later one under its ID.
  return std::any_of(ended.begin(), ended.end(), [&](const EndedMark& m) {
    return m.pid == l.PID && m.startTime == l.StartTime;
  });
}

void Monitor::ageEndedMarks() {
  for (EndedMark& m : ended) ++m.cycles;
  std::erase_if(ended, [](const EndedMark& m) { return m.cycles >= kEndedMarkCycles; });
}

void Monitor::closeCycle(std::int64_t startNs) noexcept {
  const std::int64_t elapsedNs = monotonicNs() - startNs;
  std::uint64_t gen;
  {
    std::lock_guard lock(mu);
    scanning = false;
    lastScan = clock_();
    scanMs = elapsedNs / 1'000'000;
    gen = changed();
  }
  notify(gen);
}

std::uint64_t Monitor::Generation() const {
  std::lock_guard lock(mu);
  return generation;
}

void Monitor::onChange(Observer observer) {
  std::lock_guard lock(observersMu);
  observers.push_back(std::move(observer));
}

void Monitor::notify(std::uint64_t gen) noexcept {
  std::vector<Observer> copy;
  {
    std::lock_guard lock(observersMu);
    copy = observers;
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
  std::uint64_t ignored;
  return Snapshot(ignored);
}

kelvorn::Snapshot Monitor::Snapshot(std::uint64_t& gen) const {
  std::lock_guard lock(mu);
  gen = generation;
  kelvorn::Snapshot s = stateLocked();
  for (const Row* row : inSnapshotOrder(rows)) s.Rows.push_back(*row);
  s.Events = events;
  return s;
}

kelvorn::Snapshot Monitor::TakeSnapshot() {
  kelvorn::Snapshot s;
  std::uint64_t gen;
  {
    std::lock_guard lock(mu);
    s = stateLocked();
    // The pointers lead into the table's nodes, which stay in place until
    // the table is cleared.
    for (Row* row : inSnapshotOrder(rows)) s.Rows.push_back(std::move(*row));
    rows.clear();
    s.Events = std::move(events);
    events.clear();
    gen = changed();
  }
  notify(gen);
  return s;
}

kelvorn::Snapshot Monitor::stateLocked() const {
  kelvorn::Snapshot s;
  s.LastScan = lastScan;
  s.ScanMs = scanMs;
  s.Scanning = scanning;
  s.Error = errText;
  s.Rows.reserve(rows.size());
  return s;
}

}  // namespace kelvorn
