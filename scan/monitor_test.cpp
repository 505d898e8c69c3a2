#include "scan/monitor.h"

#include <gtest/gtest.h>

#include "report/scan_json.h"

#include <algorithm>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

namespace kelvorn {
namespace {

Listener tcp(int port, std::int64_t pid, std::string process = "app.exe") {
  return {"TCP", "0.0.0.0", port, pid, std::move(process), ""};
}
Listener udp(int port, std::int64_t pid, std::string process = "app.exe") {
  return {"UDP", "0.0.0.0", port, pid, std::move(process), ""};
}

// A scripted computer: the listeners of the next cycle, the probe result of
// each port, and a clock that the test moves by hand.
struct Fixture {
  std::expected<std::vector<Listener>, std::string> listeners = std::vector<Listener>{};
  std::map<int, Probe> probes;
  std::int64_t now = 1000;
  Monitor mon{[this] { return listeners; },
              [this](const Listener& l) {
                auto it = probes.find(l.Port);
                return it == probes.end() ? Probe{} : it->second;
              },
              [this] { return now; }};

  void health(int port, std::string h, std::string title = "", std::string note = "") {
    Probe& p = probes[port];
    p.Health = std::move(h);
    p.Title = std::move(title);
    p.Note = std::move(note);
    p.Service = "Web app";
  }
  std::vector<std::string> eventTexts() {
    std::vector<std::string> out;
    for (const auto& e : mon.Snapshot().Events) out.push_back(e.Level + " " + e.Text);
    return out;
  }
};

TEST(Monitor, BeforeAnyCycleTheSnapshotIsEmpty) {
  Fixture f;
  Snapshot s = f.mon.Snapshot();
  EXPECT_EQ(s.LastScan, kNoScanYet);
  EXPECT_EQ(s.ScanMs, 0);
  EXPECT_FALSE(s.Scanning);
  EXPECT_TRUE(s.Rows.empty());
  EXPECT_TRUE(s.Events.empty());
}

TEST(Monitor, FirstCycleStoresEveryRowAndWritesOnlyTheFirstScanEvent) {
  Fixture f;
  f.listeners =
      std::vector{tcp(80, 100), udp(53, 4, "System"), tcp(445, 4, "System"), udp(80, 100)};
  f.mon.Scan();
  Snapshot s = f.mon.Snapshot();
  ASSERT_EQ(s.Rows.size(), 4u);
  EXPECT_EQ(s.Rows[0].listener.Port, 53);
  EXPECT_EQ(s.Rows[1].listener.Proto, "TCP");  // same port: TCP before UDP
  EXPECT_EQ(s.Rows[2].listener.Proto, "UDP");
  EXPECT_TRUE(s.Rows[0].System);
  EXPECT_FALSE(s.Rows[1].System);
  for (const auto& r : s.Rows) EXPECT_EQ(r.FirstSeen, 1000);
  EXPECT_EQ(f.eventTexts(), std::vector<std::string>{"info First scan: 4 listening ports found"});
  EXPECT_EQ(s.LastScan, 1000);
  EXPECT_TRUE(s.Error.empty());
}

TEST(Monitor, TakenSnapshotIsTheSnapshotAndLeavesTheMonitorWithoutRows) {
  Fixture f;
  // Texts longer than a string keeps inline, so that moving and copying
  // differ.
  const std::string path = "/opt/a program with a long name/bin/server-binary";
  std::vector<Listener> ls;
  for (int port : {9000, 22, 8080, 22, 443, 1, 65535}) {
    ls.push_back(port % 2 ? udp(port, port) : tcp(port, port, "program-with-a-long-name"));
    ls.back().Path = path;
    ls.back().Cmdline = path + " --port " + std::to_string(port);
  }
  ls[3].Proto = "UDP";
  f.listeners = ls;
  f.health(8080, "ok", "A page title longer than sixteen characters");
  f.mon.Scan();
  f.now = 2000;
  f.health(8080, "down");
  f.mon.Scan();

  const std::string copied = encodeSnapshot(f.mon.Snapshot());
  ASSERT_EQ(f.mon.Snapshot().Rows.size(), 7u);
  EXPECT_EQ(encodeSnapshot(f.mon.TakeSnapshot()), copied);
  EXPECT_TRUE(f.mon.Snapshot().Rows.empty());
  EXPECT_TRUE(f.mon.Snapshot().Events.empty());
}

TEST(Monitor, FailedFirstCycleRecordsTheErrorAndDefersTheFirstScanEvent) {
  Fixture f;
  f.listeners = std::unexpected(std::string("could not read the Windows port tables"));
  f.mon.Scan();
  Snapshot s = f.mon.Snapshot();
  EXPECT_EQ(s.Error, "could not read the Windows port tables");
  EXPECT_EQ(s.LastScan, 1000);
  EXPECT_TRUE(s.Rows.empty());
  EXPECT_TRUE(s.Events.empty());

  f.listeners = std::vector{tcp(80, 100)};
  f.now = 1010;
  f.mon.Scan();
  EXPECT_EQ(f.mon.Snapshot().Error, "");
  EXPECT_EQ(f.eventTexts(), std::vector<std::string>{"info First scan: 1 listening ports found"});

  // A later failure keeps the rows and the log of the last good cycle.
  f.listeners = std::unexpected(std::string("boom"));
  f.mon.Scan();
  s = f.mon.Snapshot();
  EXPECT_EQ(s.Error, "boom");
  EXPECT_EQ(s.Rows.size(), 1u);
  EXPECT_EQ(s.Events.size(), 1u);
}

Listener at(Listener l, std::string addr, std::string path = "") {
  l.Addr = std::move(addr);
  l.Path = std::move(path);
  return l;
}

// The same program listening again under a new process ID between two scans
// is one quiet "restarted" event and keeps its row; anything else that
// differs is another listener.
TEST(Monitor, ARestartBetweenTwoScansIsOneQuietEventAndKeepsTheRow) {
  const Listener was = at(tcp(8080, 100, "grafana.exe"), "0.0.0.0", "/opt/grafana");
  const std::string restarted = "info Restarted: Grafana on TCP port 8080 (grafana.exe, PID 100 \u2192 200)";
  const std::string added = "info New: Grafana on TCP port 8080 (grafana.exe)";
  const std::string gone = "alert Gone: Grafana on TCP port 8080 (grafana.exe) is no longer listening";
  struct {
    const char* name;
    std::vector<Listener> before;
    std::vector<Listener> after;
    std::vector<std::string> want;
    std::int64_t firstSeen;  // of the row on port 8080 with PID 200
  } cases[] = {
      {"the same program", {was}, {at(tcp(8080, 200, "grafana.exe"), "0.0.0.0", "/opt/grafana")},
       {restarted}, 1000},
      {"addresses in another order",
       {at(was, "127.0.0.1, ::1", "/opt/grafana")},
       {at(tcp(8080, 200, "grafana.exe"), "::1, 127.0.0.1", "/opt/grafana")},
       {"info Restarted: Grafana on TCP port 8080 (grafana.exe, PID 100 \u2192 200)"}, 1000},
      {"another image path", {was}, {at(tcp(8080, 200, "grafana.exe"), "0.0.0.0", "/tmp/grafana")},
       {added, gone}, 2000},
      {"another program", {was}, {at(tcp(8080, 200, "node.exe"), "0.0.0.0", "/opt/grafana")},
       {"info New: Grafana on TCP port 8080 (node.exe)", gone}, 2000},
      {"another address", {was}, {at(tcp(8080, 200, "grafana.exe"), "127.0.0.1", "/opt/grafana")},
       {added, gone}, 2000},
      {"the old process still listens",
       {was},
       {was, at(tcp(8080, 200, "grafana.exe"), "0.0.0.0", "/opt/grafana")},
       {added}, 2000},
      {"two new processes: one takes the row over",
       {was},
       {at(tcp(8080, 200, "grafana.exe"), "0.0.0.0", "/opt/grafana"),
        at(tcp(8080, 300, "grafana.exe"), "0.0.0.0", "/opt/grafana")},
       {restarted, "info New: Grafana on TCP port 8080 (grafana.exe)"}, 1000},
      {"the other protocol", {was}, {at(udp(8080, 200, "grafana.exe"), "0.0.0.0", "/opt/grafana")},
       {"info New: Grafana on UDP port 8080 (grafana.exe)", gone}, 0},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.health(8080, "ok", "Grafana");
    f.listeners = c.before;
    f.mon.Scan();
    f.now = 2000;
    f.listeners = c.after;
    f.mon.Scan();
    auto texts = f.eventTexts();
    texts.erase(texts.begin());
    EXPECT_EQ(texts, c.want) << c.name;
    for (const Row& r : f.mon.Snapshot().Rows) {
      if (r.listener.PID == 200 && r.listener.Proto == "TCP") {
        EXPECT_EQ(r.FirstSeen, c.firstSeen) << c.name;
      }
    }
  }

  // The event names the new process and is never sounded; a UDP listener
  // and a system row restart the same way, the system row without a word.
  Fixture f;
  f.health(8080, "ok", "Grafana");
  f.listeners = std::vector{was, udp(5353, 40, "mdns"), tcp(135, 900, "svchost.exe")};
  f.mon.Scan();
  f.now = 2000;
  f.listeners = std::vector{at(tcp(8080, 200, "grafana.exe"), "0.0.0.0", "/opt/grafana"),
                            udp(5353, 41, "mdns"), tcp(135, 901, "svchost.exe")};
  f.mon.Scan();
  const auto events = f.mon.Snapshot().Events;
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1].Kind, "restarted");
  EXPECT_EQ(events[1].Level, "info");
  EXPECT_EQ(events[1].PID, 200);
  EXPECT_EQ(events[1].Process, "grafana.exe");
  EXPECT_EQ(events[1].Proto, "TCP");
  EXPECT_EQ(events[1].Port, 8080);
  EXPECT_TRUE(events[1].Quiet);
  EXPECT_EQ(events[2].Text, "Restarted: Service on UDP port 5353 (mdns, PID 40 \u2192 41)");
  EXPECT_TRUE(events[2].Quiet);
  const auto rows = f.mon.Snapshot().Rows;
  ASSERT_EQ(rows.size(), 3u);
  for (const Row& r : rows) EXPECT_EQ(r.FirstSeen, 1000) << r.listener.Port;
}

// What a web app's earlier answers taught, and what its certificate warning
// said, stay with its row through a restart.
TEST(Monitor, ARestartedProgramKeepsWhatItsWebAttemptsAndCertificateWarningsLearned) {
  std::vector<WebPast> asked;
  Probe web;
  web.Health = "ok";
  web.Status = 200;
  web.Title = "Shop";
  web.Cert = {"shop", "ca", 1000 + 5 * 86400, false};
  std::vector<Listener> listeners{tcp(443, 100, "shop")};
  std::int64_t now = 1000;
  Monitor mon([&] { return listeners; },
              [&](const Listener& l) {
                asked.push_back(l.Web);
                return web;
              },
              [&] { return now; });
  mon.Scan();
  now += 60;
  listeners = {tcp(443, 200, "shop")};
  mon.Scan();
  EXPECT_EQ(asked, (std::vector<WebPast>{WebPast::Unknown, WebPast::Answered}));
  std::vector<std::string> kinds;
  for (const Event& e : mon.Snapshot().Events) kinds.push_back(e.Kind);
  EXPECT_EQ(kinds, (std::vector<std::string>{"first-scan", "cert-expiring", "restarted"}));
}

// Rows whose probe did not fit in the cycle's time keep what the last scan
// found (no event, nothing remembered) and are probed first in the next
// one; rows never probed come next, the rest after them.
TEST(Monitor, RowsWhoseProbeDidNotFitKeepTheirLastFactsAndGoFirstNextTime) {
  std::vector<Listener> listeners{tcp(1, 101), tcp(2, 102), tcp(3, 103), tcp(4, 104)};
  std::set<int> defer;
  std::vector<int> order;
  std::vector<std::chrono::steady_clock::duration> given;
  std::string health = "ok";
  // The probes of one cycle run on several threads at once.
  std::mutex seen;
  Monitor mon([&] { return listeners; },
              [&](const Listener& l) {
                {
                  std::lock_guard lock(seen);
                  order.push_back(l.Port);
                  given.push_back(l.ProbeBy - std::chrono::steady_clock::now());
                }
                Probe p;
                p.Health = health;
                p.Title = "App " + std::to_string(l.Port) + " " + health;
                p.Deferred = defer.contains(l.Port);
                if (p.Deferred) p.Note = kWebCheckDeferred;
                return p;
              },
              [] { return std::int64_t{1000}; });
  mon.probeBudgetFrom([] { return std::chrono::milliseconds(3000); });
  const auto rows = [&] {
    std::vector<std::string> out;
    for (const Row& r : mon.Snapshot().Rows) out.push_back(r.probe.Health + " " + r.probe.Title);
    return out;
  };
  mon.Scan();
  for (auto d : given) {
    EXPECT_LE(d, std::chrono::milliseconds(3000));
    EXPECT_GT(d, std::chrono::milliseconds(2000));
  }

  health = "down";
  defer = {2, 4};
  mon.Scan();
  EXPECT_EQ(rows(), (std::vector<std::string>{"down App 1 down", "ok App 2 ok", "down App 3 down",
                                              "ok App 4 ok"}));
  std::vector<std::string> kinds;
  for (const Event& e : mon.Snapshot().Events) kinds.push_back(e.Kind + " " + std::to_string(e.Port));
  EXPECT_EQ(kinds, (std::vector<std::string>{"first-scan 0", "down 1", "down 3"}));

  // The owed rows are probed again and now show what they say; a new row
  // that does not fit shows what its probe found. (The probes of a cycle
  // start in the order owed rows, rows never probed, the rest, but they run
  // on several threads, so the order they are called in is not checked.)
  order.clear();
  defer = {5};
  listeners.push_back(tcp(5, 105));
  mon.Scan();
  std::sort(order.begin(), order.end());
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(rows(), (std::vector<std::string>{"down App 1 down", "down App 2 down", "down App 3 down",
                                              "down App 4 down", "down App 5 down"}));
  EXPECT_EQ(mon.Snapshot().Rows.back().probe.Note, kWebCheckDeferred);
  order.clear();
  defer.clear();
  mon.Scan();
  std::sort(order.begin(), order.end());
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST(Monitor, HealthTransitionsWriteTheirEvents) {
  struct {
    const char* was;
    const char* now;
    const char* want;  // empty: no event
  } cases[] = {
      {"ok", "down", "alert Web app :80 (app.exe) stopped answering"},
      {"slow", "down", "alert Web app :80 (app.exe) stopped answering"},
      {"down", "warn", "warn Web app :80 returns errors (Server error 503)"},
      {"warn", "ok", "info Web app :80 is healthy again"},
      {"down", "ok", "info Web app :80 is healthy again"},
      {"slow", "ok", ""},
      {"down", "slow", ""},
      {"ok", "slow", ""},
      {"ok", "ok", ""},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.listeners = std::vector{tcp(80, 100)};
    f.health(80, c.was);
    f.mon.Scan();
    f.health(80, c.now, "", std::string(c.now) == "warn" ? "Server error 503" : "");
    f.mon.Scan();
    auto texts = f.eventTexts();
    std::string got = texts.size() > 1 ? texts[1] : "";
    EXPECT_EQ(got, c.want) << c.was << " -> " << c.now;
    EXPECT_LE(texts.size(), 2u) << c.was << " -> " << c.now;
  }
}

TEST(Monitor, SystemRowsAreSilentWhenTheyComeAndGoButNotWhenTheyFail) {
  Fixture f;
  f.listeners = std::vector{tcp(80, 100)};
  f.mon.Scan();
  f.health(445, "ok");
  f.listeners = std::vector{tcp(80, 100), tcp(445, 4, "System"), udp(5353, 1200, "svchost.exe")};
  f.mon.Scan();
  EXPECT_EQ(f.eventTexts().size(), 1u);
  f.health(445, "down");
  f.mon.Scan();
  EXPECT_EQ(f.eventTexts().back(), "alert Web app :445 (System) stopped answering");
  f.listeners = std::vector{tcp(80, 100)};
  f.mon.Scan();
  EXPECT_EQ(f.eventTexts().size(), 2u);
}

Listener exposed(Listener l, const char* exposure) {
  l.Exposure = exposure;
  return l;
}

TEST(Monitor, OpeningToEveryNetworkWarnsRightAfterTheRowsOwnEvent) {
  const std::string open = "warn Open to the network: Web app on TCP port 80 (app.exe)";
  struct {
    const char* name;
    std::vector<Listener> first, second;
    std::string health1, health2;
    std::vector<std::string> want;  // events after the first-scan event
  } cases[] = {
      {"new row on every network",
       {},
       {exposed(tcp(80, 100), "all")},
       "ok",
       "ok",
       {"info New: Web app on TCP port 80 (app.exe)", open}},
      {"widened from loopback, after its health event",
       {exposed(tcp(80, 100), "local")},
       {exposed(tcp(80, 100), "all")},
       "ok",
       "down",
       {"alert Web app :80 (app.exe) stopped answering", open}},
      {"widened from one network",
       {exposed(tcp(80, 100), "network")},
       {exposed(tcp(80, 100), "all")},
       "ok",
       "ok",
       {open}},
      {"already open",
       {exposed(tcp(80, 100), "all")},
       {exposed(tcp(80, 100), "all")},
       "ok",
       "ok",
       {}},
      {"narrowed",
       {exposed(tcp(80, 100), "all")},
       {exposed(tcp(80, 100), "local")},
       "ok",
       "ok",
       {}},
      {"new row on one network",
       {},
       {exposed(tcp(80, 100), "network")},
       "ok",
       "ok",
       {"info New: Web app on TCP port 80 (app.exe)"}},
      {"system row", {}, {exposed(tcp(80, 4, "System"), "all")}, "ok", "ok", {}},
      {"udp row",
       {},
       {exposed(udp(80, 100), "all")},
       "n/a",
       "n/a",
       {"info New: Web app on UDP port 80 (app.exe)"}},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.listeners = c.first;
    f.health(80, c.health1);
    f.mon.Scan();
    f.health(80, c.health2);
    f.listeners = c.second;
    f.mon.Scan();
    auto texts = f.eventTexts();
    texts.erase(texts.begin());
    EXPECT_EQ(texts, c.want) << c.name;
  }
}

Listener on(Listener l, std::string addr) {
  l.Addr = std::move(addr);
  return l;
}

std::string sharedText(const Row& r) {
  std::string out = r.listener.Proto + " " + std::to_string(r.listener.Port) + " " +
                    std::to_string(r.listener.PID) + ":";
  for (const Sharer& o : r.SharedWith) {
    out += " " + std::to_string(o.PID) + " " + o.Process + " " + o.Addr + ";";
  }
  return out;
}

std::vector<std::string> shareEvents(const std::vector<std::string>& texts) {
  std::vector<std::string> out;
  for (const auto& t : texts) {
    if (t.find(" share ") != std::string::npos) out.push_back(t);
  }
  return out;
}

// Rows of an earlier scan, then the rows that join them: what each row is
// told of the other owners of its port, and the warning of that scan. The
// same rows once more never warn again.
TEST(Monitor, ProgramsOnOtherAddressesOfOnePortShareIt) {
  const std::string unnamed = kWindowsProcessIds ? "PID 0" : "another account's program";
  struct {
    const char* name;
    std::vector<Listener> before, added;
    std::vector<std::string> want;  // every row, sorted by port, protocol and PID
    std::vector<std::string> events;
  } cases[] = {
      {"loopback beside every address, newer owner named first",
       {on(tcp(3000, 9, "python.exe"), "0.0.0.0")},
       {on(tcp(3000, 7, "node.exe"), "127.0.0.1")},
       {"TCP 3000 7: 9 python.exe 0.0.0.0;", "TCP 3000 9: 7 node.exe 127.0.0.1;"},
       {"warn Two programs share TCP port 3000: node.exe on 127.0.0.1, python.exe on 0.0.0.0"}},
      {"both new: the lower process ID first",
       {},
       {on(tcp(3000, 9, "python.exe"), "::1"), on(tcp(3000, 7, "node.exe"), "127.0.0.1")},
       {"TCP 3000 7: 9 python.exe ::1;", "TCP 3000 9: 7 node.exe 127.0.0.1;"},
       {"warn Two programs share TCP port 3000: node.exe on 127.0.0.1, python.exe on ::1"}},
      {"several addresses per owner",
       {on(tcp(8080, 5, "a.exe"), "0.0.0.0, ::")},
       {on(tcp(8080, 6, "b.exe"), "127.0.0.1, ::1")},
       {"TCP 8080 5: 6 b.exe 127.0.0.1, ::1;", "TCP 8080 6: 5 a.exe 0.0.0.0, ::;"},
       {"warn Two programs share TCP port 8080: b.exe on 127.0.0.1 and ::1, a.exe on 0.0.0.0 "
        "and ::"}},
      {"three owners",
       {on(tcp(80, 1, "a"), "0.0.0.0"), on(tcp(80, 2, "b"), "127.0.0.1")},
       {on(tcp(80, 3, "c"), "::1")},
       {"TCP 80 1: 2 b 127.0.0.1; 3 c ::1;", "TCP 80 2: 1 a 0.0.0.0; 3 c ::1;",
        "TCP 80 3: 1 a 0.0.0.0; 2 b 127.0.0.1;"},
       {}},  // shared since the earlier scan: no second warning
      {"a third owner joins a shared port",
       {},
       {on(tcp(80, 1, "a"), "0.0.0.0"), on(tcp(80, 2, "b"), "127.0.0.1"),
        on(tcp(80, 3, "c"), "::1")},
       {"TCP 80 1: 2 b 127.0.0.1; 3 c ::1;", "TCP 80 2: 1 a 0.0.0.0; 3 c ::1;",
        "TCP 80 3: 1 a 0.0.0.0; 2 b 127.0.0.1;"},
       {"warn 3 programs share TCP port 80: a on 0.0.0.0, b on 127.0.0.1, c on ::1"}},
      {"the same addresses in another order: shared on purpose",
       {on(tcp(443, 5, "w.exe"), "0.0.0.0, ::")},
       {on(tcp(443, 6, "w.exe"), "::, 0.0.0.0")},
       {"TCP 443 5:", "TCP 443 6:"},
       {}},
      {"UDP: the mark without a warning",
       {},
       {on(udp(5353, 5, "a.exe"), "0.0.0.0"), on(udp(5353, 6, "b.exe"), "::")},
       {"UDP 5353 5: 6 b.exe ::;", "UDP 5353 6: 5 a.exe 0.0.0.0;"},
       {}},
      {"other port, other protocol",
       {on(tcp(53, 5, "a.exe"), "127.0.0.1")},
       {on(udp(53, 6, "b.exe"), "0.0.0.0"), on(tcp(54, 7, "c.exe"), "0.0.0.0")},
       {"TCP 53 5:", "UDP 53 6:", "TCP 54 7:"},
       {}},
      {"an owner that has no name",
       {on(tcp(6379, 0, ""), "0.0.0.0")},
       {on(tcp(6379, 8, "redis-server"), "127.0.0.1")},
       {"TCP 6379 0: 8 redis-server 127.0.0.1;", "TCP 6379 8: 0  0.0.0.0;"},
       {"warn Two programs share TCP port 6379: redis-server on 127.0.0.1, " + unnamed +
        " on 0.0.0.0"}},
      {"Windows sharing with itself is silent",
       {on(tcp(5357, 4, "System"), "0.0.0.0")},
       {on(tcp(5357, 900, "svchost.exe"), "::")},
       {"TCP 5357 4: 900 svchost.exe ::;", "TCP 5357 900: 4 System 0.0.0.0;"},
       {}},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.mon.Scan();
    f.listeners = c.before;
    f.mon.Scan();
    f.now += 5;
    auto listeners = c.before;
    listeners.insert(listeners.end(), c.added.begin(), c.added.end());
    f.listeners = listeners;
    const std::size_t known = f.eventTexts().size();
    f.mon.Scan();
    std::vector<std::string> got;
    for (const Row& r : f.mon.Snapshot().Rows) got.push_back(sharedText(r));
    EXPECT_EQ(got, c.want) << c.name;
    auto texts = f.eventTexts();
    texts.erase(texts.begin(), texts.begin() + static_cast<std::ptrdiff_t>(known));
    EXPECT_EQ(shareEvents(texts), c.events) << c.name;
    f.mon.Scan();
    EXPECT_EQ(f.eventTexts().size(), known + texts.size()) << c.name << ": warned twice";
  }
}

// A port warns each time it becomes shared anew: a server restarted beside
// another one is the moment its owner needs to hear of it. A port already
// shared when Kelvorn starts shows the mark only, as every first-scan row
// stays quiet.
// A row links to "localhost" unless other programs hold its port on other
// addresses: then to its own address, since "localhost" may reach one of
// them. The rule follows the sharing as it comes and goes.
TEST(Monitor, ARowOfASharedPortLinksToItsOwnAddress) {
  struct {
    const char* name;
    std::vector<Listener> rows;
    std::vector<std::string> want;  // the links, by port, protocol and PID
  } cases[] = {
      {"alone on loopback", {on(tcp(3000, 7, "node"), "127.0.0.1")}, {"http://localhost:3000/"}},
      {"alone on every address", {on(tcp(3000, 7, "node"), "0.0.0.0, ::")},
       {"http://localhost:3000/"}},
      {"node on 127.0.0.1, python on ::1",
       {on(tcp(3000, 7, "node"), "127.0.0.1"), on(tcp(3000, 9, "python"), "::1")},
       {"http://127.0.0.1:3000/", "http://[::1]:3000/"}},
      {"wildcards stand for the loopback address of their family",
       {on(tcp(3000, 7, "node"), "0.0.0.0"), on(tcp(3000, 9, "python"), "::")},
       {"http://127.0.0.1:3000/", "http://[::1]:3000/"}},
      {"one network's address keeps its own link",
       {on(tcp(3000, 7, "node"), "192.168.1.20"), on(tcp(3000, 9, "python"), "127.0.0.1")},
       {"http://192.168.1.20:3000/", "http://127.0.0.1:3000/"}},
      {"workers of one program on the same address share on purpose",
       {on(tcp(3000, 7, "node"), "127.0.0.1"), on(tcp(3000, 9, "node"), "127.0.0.1")},
       {"http://localhost:3000/", "http://localhost:3000/"}},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.probes[3000].URL = "http://localhost:3000/";
    if (c.rows[0].Addr == "192.168.1.20") f.probes[3000].URL = "http://192.168.1.20:3000/";
    f.listeners = c.rows;
    f.mon.Scan();
    std::vector<std::string> got;
    for (const Row& r : f.mon.Snapshot().Rows) got.push_back(r.probe.URL);
    EXPECT_EQ(got, c.want) << c.name;
  }

  // The scheme stays; the link goes back to "localhost" once the other
  // program has gone, and a row without a link gets none.
  Fixture f;
  f.probes[8443].URL = "https://localhost:8443/";
  f.listeners = std::vector{on(tcp(8443, 7, "node"), "::"), on(tcp(8443, 9, "python"), "127.0.0.1"),
                            on(tcp(22, 5, "sshd"), "0.0.0.0")};
  f.mon.Scan();
  auto links = [&] {
    std::vector<std::string> out;
    for (const Row& r : f.mon.Snapshot().Rows) out.push_back(r.probe.URL);
    return out;
  };
  EXPECT_EQ(links(), (std::vector<std::string>{"", "https://[::1]:8443/", "https://127.0.0.1:8443/"}));
  f.listeners = std::vector{on(tcp(8443, 7, "node"), "::"), on(tcp(22, 5, "sshd"), "0.0.0.0")};
  f.mon.Scan();
  EXPECT_EQ(links(), (std::vector<std::string>{"", "https://localhost:8443/"}));
}

TEST(Monitor, APortWarnsAgainOnlyAfterItStoppedBeingShared) {
  const Listener any = on(tcp(3000, 9, "python.exe"), "0.0.0.0");
  const Listener loop = on(tcp(3000, 7, "node.exe"), "127.0.0.1");
  const Listener restarted = on(tcp(3000, 8, "node.exe"), "127.0.0.1");
  struct {
    std::vector<Listener> rows;
    std::size_t warnings;  // sharing warnings so far
  } scans[] = {
      {{any, loop}, 0},       // the first scan
      {{any, loop}, 0},       // still shared
      {{any}, 0},             // node.exe ended
      {{any, restarted}, 1},  // and came back: shared anew
      {{any, restarted}, 1},
      {{restarted}, 1},
      {{restarted, any}, 2},
  };
  Fixture f;
  int n = 0;
  for (const auto& s : scans) {
    f.listeners = s.rows;
    f.mon.Scan();
    EXPECT_EQ(shareEvents(f.eventTexts()).size(), s.warnings) << "scan " << n;
    for (const Row& r : f.mon.Snapshot().Rows) {
      EXPECT_EQ(r.SharedWith.size(), s.rows.size() - 1) << "scan " << n;
    }
    ++n;
  }
}

TEST(Monitor, NothingWarnsOnTheFirstScan) {
  Fixture f;
  f.listeners = std::vector{exposed(tcp(80, 100), "all")};
  f.mon.Scan();
  EXPECT_EQ(f.eventTexts(), std::vector<std::string>{"info First scan: 1 listening ports found"});
}

TEST(Monitor, DisplayNamePrefersShortTitlesThenServiceThenAWord) {
  Row r;
  r.probe.Title = std::string(39, 't');
  r.probe.Service = "Svc";
  EXPECT_EQ(displayName(r), std::string(39, 't'));
  r.probe.Title = std::string(40, 't');
  EXPECT_EQ(displayName(r), "Svc");
  r.probe.Service.clear();
  EXPECT_EQ(displayName(r), "Service");
}

TEST(Monitor, EventLogKeepsTheNewest500) {
  Fixture f;
  f.listeners = std::vector<Listener>{};
  f.mon.Scan();  // the first-scan event
  for (int i = 0; i < 500; ++i) {
    f.listeners = std::vector{tcp(1000 + i % 2, 100 + i)};
    f.mon.Scan();
  }
  auto events = f.mon.Snapshot().Events;
  ASSERT_EQ(events.size(), 500u);
  EXPECT_NE(events.front().Text.substr(0, 5), "First");
}

// A one-shot signal. (libstdc++ 12's semaphores can miss a wake-up where
// there is no futex, as in the Windows build.)
class Signal {
 public:
  void release() {
    std::lock_guard lock(mu_);
    set_ = true;
    cv_.notify_all();
  }
  void acquire() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [this] { return set_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool set_ = false;
};

TEST(Monitor, ConcurrentScanReturnsAtOnceAndSnapshotsShowTheRunningCycle) {
  Signal entered, release;
  std::int64_t now = 50;
  Monitor mon(
      [&]() -> std::expected<std::vector<Listener>, std::string> {
        entered.release();
        release.acquire();
        return std::vector{tcp(80, 1)};
      },
      [](const Listener&) { return Probe{"ok"}; }, [&] { return now; });
  std::thread first([&] { mon.Scan(); });
  entered.acquire();
  mon.Scan();  // must not block: the first cycle is still reading listeners
  Snapshot during = mon.Snapshot();
  EXPECT_TRUE(during.Scanning);
  EXPECT_EQ(during.LastScan, kNoScanYet);
  release.release();
  first.join();
  Snapshot after = mon.Snapshot();
  EXPECT_FALSE(after.Scanning);
  EXPECT_EQ(after.Rows.size(), 1u);
  EXPECT_EQ(after.Events.size(), 1u);
}

// Every change that a snapshot can show moves the generation on and is
// told to the observers, after the lock is released (an observer may take
// a snapshot); a scan that meets a running one changes nothing.
TEST(Monitor, EveryVisibleChangeMovesTheGenerationAndIsTold) {
  Fixture f;
  std::vector<std::pair<std::uint64_t, bool>> told;  // generation, scanning then
  f.mon.onChange([&](std::uint64_t gen) {
    std::uint64_t snapGen = 0;
    bool scanning = f.mon.Snapshot(snapGen).Scanning;
    EXPECT_EQ(gen, snapGen);
    told.emplace_back(gen, scanning);
  });
  const std::uint64_t start = f.mon.Generation();

  struct {
    const char* name;
    std::expected<std::vector<Listener>, std::string> listeners;
    std::vector<bool> scanningAtEachChange;
  } cycles[] = {
      {"successful cycle: started, merged, ended", std::vector{tcp(80, 1)}, {true, true, false}},
      {"failed cycle: started, error, ended",
       std::unexpected(std::string("no tables")),
       {true, true, false}},
      {"unchanged rows still end a cycle", std::vector{tcp(80, 1)}, {true, true, false}},
  };
  std::uint64_t expected = start;
  for (auto& c : cycles) {
    told.clear();
    f.listeners = c.listeners;
    f.mon.Scan();
    ASSERT_EQ(c.scanningAtEachChange.size(), told.size()) << c.name;
    for (std::size_t i = 0; i < told.size(); ++i) {
      EXPECT_EQ(++expected, told[i].first) << c.name;
      EXPECT_EQ(c.scanningAtEachChange[i], told[i].second) << c.name << " change " << i;
    }
    EXPECT_EQ(expected, f.mon.Generation()) << c.name;
  }

  Signal entered, release;
  Monitor held(
      [&]() -> std::expected<std::vector<Listener>, std::string> {
        entered.release();
        release.acquire();
        return std::vector<Listener>{};
      },
      [](const Listener&) { return Probe{}; });
  std::thread first([&] { held.Scan(); });
  entered.acquire();
  std::uint64_t during = held.Generation();
  held.Scan();  // returns at once
  EXPECT_EQ(during, held.Generation());
  release.release();
  first.join();
  EXPECT_EQ(during + 2, held.Generation());
}

TEST(Monitor, ProbesRunConcurrentlyButNeverMoreThanTheLimit) {
  std::atomic<int> running{0}, peak{0};
  std::vector<Listener> many;
  for (int i = 0; i < 60; ++i) many.push_back(tcp(2000 + i, 10));
  many.push_back(udp(53, 10));
  Monitor mon([&] { return std::expected<std::vector<Listener>, std::string>(many); },
              [&](const Listener& l) {
                if (l.Proto != "TCP") return Probe{"n/a"};
                int now = ++running;
                for (int p = peak; now > p && !peak.compare_exchange_weak(p, now);) {
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                --running;
                return Probe{"ok"};
              });
  mon.Scan();
  EXPECT_LE(peak.load(), static_cast<int>(Monitor::kProbeLimit));
  EXPECT_GT(peak.load(), 1);
  for (const auto& r : mon.Snapshot().Rows) EXPECT_FALSE(r.probe.Health.empty());
}

TEST(Monitor, ACycleThatThrowsStillEndsAndTheNextOneRuns) {
  Fixture f;
  f.listeners = std::vector{tcp(80, 100)};
  f.mon.Scan();
  bool fail = true;
  Monitor throwing(
      [&] { return f.listeners; },
      [&](const Listener&) -> Probe {
        if (fail)
          throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        return Probe{"ok"};
      },
      [&] { return f.now; });
  for (auto proto : {"UDP", "TCP"}) {  // probed inline, and on a worker thread
    fail = true;
    f.listeners = std::vector{Listener{proto, "0.0.0.0", 80, 100, "app.exe", ""}};
    throwing.Scan();
    Snapshot after = throwing.Snapshot();
    EXPECT_FALSE(after.Scanning) << proto;
    EXPECT_NE(after.LastScan, kNoScanYet) << proto;
  }
  fail = false;
  throwing.Scan();
  ASSERT_EQ(throwing.Snapshot().Rows.size(), 1u);
  EXPECT_EQ(throwing.Snapshot().Rows[0].probe.Health, "ok");
}

// The web attempts of a TCP row are remembered per process and port: the
// probe is told what earlier scans found, and a row that answered HTTP is
// never remembered as not speaking it.
TEST(Monitor, WhatTheWebAttemptsFoundIsRememberedPerProcessForTenMinutes) {
  struct Step {
    Listener listener;
    std::int64_t at;  // the clock at this scan
    Probe result;     // what the probe of this scan finds
    WebPast told;     // what the probe of this scan is told
  };
  const Probe noHttp{"ok", 1, "Unknown (non-web)", "other"};
  Probe answered{"ok", 1, "Web app", "web", "My App"};
  answered.Status = 200;
  const Probe refused{"down", 0, "", "other"};
  Listener other = tcp(3002, 100, "python3");
  Listener otherPath = tcp(3002, 100);
  otherPath.Path = "C:\\Other\\app.exe";
  struct {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"same process within ten minutes: remembered",
       {{tcp(3002, 100), 1000, noHttp, WebPast::Unknown},
        {tcp(3002, 100), 1010, noHttp, WebPast::NoHttp},
        {tcp(3002, 100), 1599, noHttp, WebPast::NoHttp}}},
      {"ten minutes passed: tried again, then remembered anew",
       {{tcp(3002, 100), 1000, noHttp, WebPast::Unknown},
        {tcp(3002, 100), 1600, noHttp, WebPast::Unknown},
        {tcp(3002, 100), 1610, noHttp, WebPast::NoHttp}}},
      {"another process ID: tried again",
       {{tcp(3002, 100), 1000, noHttp, WebPast::Unknown},
        {tcp(3002, 101), 1010, noHttp, WebPast::Unknown}}},
      {"a web app restarted under another process ID: still tried every scan",
       {{tcp(3002, 100), 1000, answered, WebPast::Unknown},
        {tcp(3002, 101), 1010, noHttp, WebPast::Answered}}},
      {"the same ID under another program: tried again",
       {{tcp(3002, 100), 1000, noHttp, WebPast::Unknown}, {other, 1010, noHttp, WebPast::Unknown}}},
      {"the same ID and name from another image: tried again",
       {{tcp(3002, 100), 1000, noHttp, WebPast::Unknown},
        {otherPath, 1010, noHttp, WebPast::Unknown}}},
      {"answered HTTP before: tried every scan, never remembered",
       {{tcp(3002, 100), 1000, answered, WebPast::Unknown},
        {tcp(3002, 100), 1010, noHttp, WebPast::Answered},
        {tcp(3002, 100), 1020, noHttp, WebPast::Answered},
        {tcp(3002, 100), 5000, refused, WebPast::Answered},
        {tcp(3002, 100), 5010, noHttp, WebPast::Answered}}},
      {"a refused connection was never asked: tried again",
       {{tcp(3002, 100), 1000, refused, WebPast::Unknown},
        {tcp(3002, 100), 1010, noHttp, WebPast::Unknown}}},
      {"a row that went away is forgotten",
       {{tcp(3002, 100), 1000, noHttp, WebPast::Unknown},
        {tcp(3003, 100), 1010, noHttp, WebPast::Unknown},
        {tcp(3002, 100), 1020, noHttp, WebPast::Unknown}}},
      {"udp rows are not probed on the web", {{udp(3002, 100), 1000, noHttp, WebPast::Unknown}}},
  };
  for (const auto& c : cases) {
    std::vector<WebPast> told;
    Probe result;
    std::int64_t now = 0;
    std::vector<Listener> listeners;
    Monitor mon([&] { return std::expected<std::vector<Listener>, std::string>(listeners); },
                [&](const Listener& l) {
                  told.push_back(l.Web);
                  return result;
                },
                [&] { return now; });
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      told.clear();
      listeners = {step.listener};
      result = step.result;
      now = step.at;
      mon.Scan();
      ASSERT_EQ(told.size(), 1u) << c.name << " scan " << i;
      EXPECT_EQ(told[0], step.told) << c.name << " scan " << i;
    }
  }
}

// A web app that answered and now lets every attempt time out is "down"
// under its last name, title and link, so that the stopped-answering event
// names it; when it answers again, it is healthy again.
TEST(Monitor, AHungWebAppKeepsItsNameAndWritesTheHealthEvents) {
  Fixture f;
  f.listeners = std::vector{tcp(3002, 100, "node.exe")};
  Probe& p = f.probes[3002];
  p = Probe{"ok", 2, "Node.js app", "web", "My App", 200, "Express", "http://localhost:3002/"};
  f.mon.Scan();
  p = Probe{"down", 1, "Node.js app", "other", "", 0, "", "", kNoHttpAnswer};
  f.mon.Scan();
  Row row = f.mon.Snapshot().Rows.at(0);
  EXPECT_EQ(row.probe.Health, "down");
  EXPECT_EQ(row.probe.Note, "no HTTP answer");
  EXPECT_EQ(row.probe.Service, "Node.js app");
  EXPECT_EQ(row.probe.Kind, "web");
  EXPECT_EQ(row.probe.Title, "My App");
  EXPECT_EQ(row.probe.URL, "http://localhost:3002/");
  f.mon.Scan();  // still hung: still named, and no second event
  EXPECT_EQ(f.mon.Snapshot().Rows.at(0).probe.Title, "My App");
  p = Probe{"ok", 2, "Node.js app", "web", "My App", 200, "Express", "http://localhost:3002/"};
  f.mon.Scan();
  auto texts = f.eventTexts();
  texts.erase(texts.begin());
  EXPECT_EQ(texts, (std::vector<std::string>{"alert My App :3002 (node.exe) stopped answering",
                                             "info My App :3002 is healthy again"}));
}

// Process IDs 0 and 4 are Windows's own; on Linux ID 0 is a socket of
// another account whose owner could not be read, and no system row.
TEST(Monitor, SystemRule) {
  struct {
    std::int64_t pid;
    const char* process;
    bool onWindows, onLinux;
  } cases[] = {
      {0, "", true, false},
      {4, "whatever", true, false},
      {700, "SvcHost.EXE", true, true},
      {700, "System Idle Process", true, true},
      {700, "svchost", false, false},
      {5, "node.exe", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isSystemProcess(c.pid, c.process, true), c.onWindows) << c.pid << " " << c.process;
    EXPECT_EQ(isSystemProcess(c.pid, c.process, false), c.onLinux) << c.pid << " " << c.process;
  }
}

// On Linux a listener of another account (ID 0, no name) is an ordinary
// row: shown, announced, warned about when open to every network.
TEST(Monitor, AnotherAccountsListenerIsNoSystemRowOnLinux) {
  if (kWindowsProcessIds) GTEST_SKIP() << "Linux only";
  Fixture f;
  f.mon.Scan();
  f.health(6379, "ok");
  f.listeners = std::vector{exposed(tcp(6379, 0, ""), "all")};
  f.mon.Scan();
  Snapshot s = f.mon.Snapshot();
  ASSERT_EQ(s.Rows.size(), 1u);
  EXPECT_FALSE(s.Rows[0].System);
  EXPECT_EQ(s.Rows[0].listener.PID, 0);
  EXPECT_EQ(f.eventTexts(),
            (std::vector<std::string>{"info First scan: 0 listening ports found",
                                      "info New: Web app on TCP port 6379 ()",
                                      "warn Open to the network: Web app on TCP port 6379 ()"}));
}

// What each event says it is about: its kind, and the protocol, port,
// process ID and program of its row; the sink is told each cycle's events.
TEST(Monitor, EveryEventNamesItsKindAndRow) {
  Fixture f;
  std::vector<std::string> told;
  f.mon.onEvents([&](const std::vector<Event>& written) {
    told.push_back(written.empty() ? "0"
                                   : std::to_string(written.size()) + " " + written.back().Kind);
  });
  f.health(80, "ok");
  f.health(81, "ok");
  f.listeners = std::vector{tcp(80, 100), on(tcp(81, 101, "a.exe"), "127.0.0.1")};
  f.mon.Scan();
  f.now = 2000;
  f.health(80, "down");
  f.listeners = std::vector{tcp(80, 100), on(tcp(81, 101, "a.exe"), "127.0.0.1"),
                            exposed(on(tcp(81, 102, "b.exe"), "0.0.0.0"), "all")};
  f.mon.Scan();
  f.health(80, "warn", "", "Server error 500");
  f.mon.Scan();
  f.health(80, "ok");
  f.listeners = std::vector{tcp(80, 100)};
  f.mon.Scan();
  std::vector<std::string> got;
  for (const Event& e : f.mon.Snapshot().Events) {
    got.push_back(e.Kind + " " + e.Proto + " " + std::to_string(e.Port) + " " +
                  std::to_string(e.PID) + " " + e.Process + (e.Quiet ? " quiet" : ""));
  }
  EXPECT_EQ(got, (std::vector<std::string>{
                     "first-scan  0 0 ",
                     "down TCP 80 100 app.exe",
                     "new TCP 81 102 b.exe",
                     "exposed TCP 81 102 b.exe",
                     "shared TCP 81 102 b.exe",  // the newer owner
                     "errors TCP 80 100 app.exe",
                     "healthy TCP 80 100 app.exe",
                     "gone TCP 81 101 a.exe",
                     "gone TCP 81 102 b.exe",
                 }));
  EXPECT_EQ(told, (std::vector<std::string>{"1 first-scan", "4 shared", "1 errors", "3 gone"}));
}

// The user's rules and baseline decide which events are written and which
// are quiet; the texts and levels stay as they are.
TEST(Monitor, RulesAndBaselineDecideWhatIsLoggedAndWhatIsQuiet) {
  const PortRule quietAny{"TCP", 3000, AlertMode::Quiet, ""};
  const PortRule ignoreAny{"TCP", 3000, AlertMode::Ignore, ""};
  const KnownListener node{"TCP", 3000, "NODE.exe"};
  const KnownListener anyProgram{"TCP", 3000, ""};
  const KnownListener otherPort{"TCP", 8080, "node.exe"};
  enum Kind { New, Gone, Down };
  struct {
    const char* name;
    std::vector<PortRule> rules;
    std::vector<KnownListener> baseline;
    Kind kind;
    const char* want;  // "-": not logged, else "loud" or "quiet"
  } cases[] = {
      {"no rule", {}, {}, New, "loud"},
      {"quiet rule", {quietAny}, {}, New, "quiet"},
      {"ignore rule", {ignoreAny}, {}, New, "-"},
      {"ignore rule of another program",
       {{"TCP", 3000, AlertMode::Ignore, "python.exe"}},
       {},
       New,
       "loud"},
      {"rule of the other protocol", {{"UDP", 3000, AlertMode::Ignore, ""}}, {}, New, "loud"},
      {"rule of another port", {{"TCP", 3001, AlertMode::Ignore, ""}}, {}, New, "loud"},
      {"program rule beats any-program rule, either order",
       {ignoreAny, {"TCP", 3000, AlertMode::Notify, "Node.EXE"}},
       {},
       New,
       "loud"},
      {"program rule beats any-program rule",
       {{"TCP", 3000, AlertMode::Quiet, "node.exe"}, ignoreAny},
       {},
       New,
       "quiet"},
      {"inside the baseline", {}, {node}, New, "quiet"},
      {"inside the baseline, any program", {}, {anyProgram}, New, "quiet"},
      {"inside the baseline beats a notify rule",
       {{"TCP", 3000, AlertMode::Notify, ""}},
       {node},
       New,
       "quiet"},
      {"outside the baseline beats a quiet rule", {quietAny}, {otherPort}, New, "loud"},
      {"outside the baseline, ignored", {ignoreAny}, {otherPort}, New, "-"},
      {"inside the baseline, ignored", {ignoreAny}, {node}, New, "-"},
      {"baseline of another program", {}, {{"TCP", 3000, "python.exe"}}, New, "loud"},
      {"gone, quiet rule", {quietAny}, {}, Gone, "quiet"},
      {"gone, ignored", {ignoreAny}, {}, Gone, "-"},
      {"gone outside the baseline, quiet rule", {quietAny}, {otherPort}, Gone, "quiet"},
      {"gone inside the baseline", {}, {node}, Gone, "loud"},
      {"down, quiet rule", {quietAny}, {}, Down, "quiet"},
      {"down, ignored", {ignoreAny}, {}, Down, "-"},
      {"down inside the baseline", {}, {node}, Down, "loud"},
  };
  for (const auto& c : cases) {
    Fixture f;
    AlertRules rules{c.rules, c.baseline};
    f.mon.rulesFrom([&] { return rules; });
    const Listener row = tcp(3000, 100, "node.exe");
    f.health(3000, "ok");
    f.listeners = std::vector{tcp(80, 50)};
    if (c.kind != New) f.listeners->push_back(row);
    f.mon.Scan();
    if (c.kind == New) f.listeners->push_back(row);
    if (c.kind == Gone) f.listeners->pop_back();
    if (c.kind == Down) f.health(3000, "down");
    f.mon.Scan();
    std::vector<std::string> got;
    for (const Event& e : f.mon.Snapshot().Events) {
      if (e.Kind != "first-scan") got.push_back(e.Quiet ? "quiet" : "loud");
    }
    EXPECT_EQ(got, std::string(c.want) == "-" ? std::vector<std::string>{}
                                              : std::vector<std::string>{c.want})
        << c.name;
  }
}

// A process the user ended through Kelvorn goes quietly; one that merely
// shares its process ID, or goes long after, does not.
TEST(Monitor, RowsOfAProcessEndedByTheUserGoQuietly) {
  auto started = [](Listener l, std::uint64_t at) {
    l.StartTime = at;
    return l;
  };
  struct {
    const char* name;
    std::uint64_t markedStart;
    int idleScans;  // scans between the mark and the row's going
    const char* want;
  } cases[] = {
      {"the ended process", 55, 0, "quiet quiet"},
      {"still within the few scans", 55, 2, "quiet quiet"},
      {"mark forgotten", 55, 3, "loud loud"},
      {"another process under the ID", 56, 0, "loud loud"},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.listeners = std::vector{started(tcp(3000, 100), 55), started(udp(3001, 100), 55),
                              started(tcp(4000, 200), 77)};
    f.mon.Scan();
    f.mon.endedByUser(100, c.markedStart);
    for (int i = 0; i < c.idleScans; ++i) f.mon.Scan();
    f.listeners = std::vector{started(tcp(4000, 200), 77)};
    f.mon.Scan();
    std::string got;
    for (const Event& e : f.mon.Snapshot().Events) {
      if (e.Kind == "gone")
        got += (got.empty() ? "" : " ") + std::string(e.Quiet ? "quiet" : "loud");
    }
    EXPECT_EQ(got, c.want) << c.name;
  }
  Fixture f;
  f.listeners = std::vector{started(tcp(3000, 100), 55)};
  f.mon.Scan();
  f.mon.endedByUser(100, 55);
  f.mon.forgetEnded(100, 55);
  f.listeners = std::vector<Listener>{};
  f.mon.Scan();
  EXPECT_FALSE(f.mon.Snapshot().Events.back().Quiet) << "ending failed";
}

// A certificate warns when it falls under 14 days, again at most once a
// day, and alerts once when it has run out; rules apply to both.
TEST(Monitor, CertificatesWarnAheadAndAlertOnceExpired) {
  constexpr std::int64_t day = 86400;
  Fixture f;
  f.health(443, "ok", "Shop");
  f.probes[443].Cert = {"shop.test", "Test CA", 0, false};
  f.listeners = std::vector{tcp(443, 100)};
  auto cert = [&](std::int64_t expires) { f.probes[443].Cert.Expires = expires; };
  auto scanAt = [&](std::int64_t now) {
    f.now = now;
    const std::size_t before = f.mon.Snapshot().Events.size();
    f.mon.Scan();
    std::vector<std::string> out;
    auto events = f.mon.Snapshot().Events;
    for (std::size_t i = before; i < events.size(); ++i) {
      if (events[i].Kind.starts_with("cert")) {
        out.push_back(events[i].Level + " " + events[i].Kind + " " + events[i].Text);
      }
    }
    return out;
  };
  using V = std::vector<std::string>;
  const std::int64_t t0 = 1'000'000;
  cert(t0 + 20 * day);
  EXPECT_EQ(scanAt(t0), V{}) << "20 days left";
  EXPECT_EQ(scanAt(t0 + 6 * day + 1),
            V{"warn cert-expiring Certificate of Shop :443 expires in 13 days"});
  EXPECT_EQ(scanAt(t0 + 7 * day), V{}) << "the same day";
  EXPECT_EQ(scanAt(t0 + 7 * day + 2),
            V{"warn cert-expiring Certificate of Shop :443 expires in 12 days"})
      << "a day later";
  EXPECT_EQ(scanAt(t0 + 19 * day - 5),
            V{"warn cert-expiring Certificate of Shop :443 expires in 1 day"});
  EXPECT_EQ(scanAt(t0 + 20 * day - 10), V{}) << "less than a day after the last warning";
  EXPECT_EQ(scanAt(t0 + 20 * day), V{"warn cert-expiring Certificate of Shop :443 expires today"})
      << "still valid in its last second";
  EXPECT_EQ(scanAt(t0 + 20 * day + 1),
            V{"alert cert-expired Certificate of Shop :443 has expired"});
  EXPECT_EQ(scanAt(t0 + 22 * day), V{}) << "once per row";
  cert(t0 + 22 * day + 3600);
  EXPECT_EQ(scanAt(t0 + 22 * day), V{"warn cert-expiring Certificate of Shop :443 expires today"})
      << "renewed, still short";
  cert(0);
  f.probes[443].Cert = {};
  EXPECT_EQ(scanAt(t0 + 30 * day), V{}) << "no certificate";

  // The first scan warns too, after its own event; an ignored port never.
  Fixture g;
  g.health(443, "ok", "Shop");
  g.probes[443].Cert = {"shop.test", "Test CA", g.now + 6 * day, false};
  g.listeners = std::vector{tcp(443, 100), tcp(8443, 101)};
  g.probes[8443] = g.probes[443];
  AlertRules rules{{{"TCP", 8443, AlertMode::Ignore, ""}}, {}};
  g.mon.rulesFrom([&] { return rules; });
  g.mon.Scan();
  EXPECT_EQ(g.eventTexts(), (V{"info First scan: 2 listening ports found",
                               "warn Certificate of Shop :443 expires in 6 days"}));
}

TEST(Monitor, RestoredEventsComeBeforeThisRunsWithinTheCap) {
  Fixture f;
  std::vector<Event> past;
  for (int i = 0; i < 600; ++i) past.push_back({i, "info", "old " + std::to_string(i)});
  f.mon.restoreEvents(past);
  f.listeners = std::vector{tcp(80, 100)};
  f.mon.Scan();
  auto events = f.mon.Snapshot().Events;
  ASSERT_EQ(events.size(), Monitor::kMaxEvents);
  EXPECT_EQ(events.front().Text, "old 101");
  EXPECT_EQ(events.back().Kind, "first-scan");
}

// The content version moves with the rows and events alone, so that their
// encoding is made once per change of them: not for the scanning flag, nor
// for a cycle that could not read the tables.
TEST(Monitor, TheContentVersionMovesOnlyWithTheRowsAndEvents) {
  Fixture f;
  std::vector<std::pair<std::string, bool>> seen;  // what happened, whether the content moved
  std::uint64_t last = f.mon.ContentVersion();
  f.mon.onChange([&](std::uint64_t) {
    std::uint64_t gen = 0, content = 0;
    const Snapshot state = f.mon.State(gen, content);
    EXPECT_TRUE(state.Rows.empty() && state.Events.empty()) << "the state holds no rows";
    seen.emplace_back(state.Scanning ? "scanning" : "ended", content != last);
    last = content;
  });
  f.listeners = std::vector{tcp(80, 100)};
  f.mon.Scan();
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, bool>>{
                      {"scanning", false}, {"scanning", true}, {"ended", false}}));
  seen.clear();
  f.listeners = std::unexpected(std::string("could not read the Windows port tables"));
  f.mon.Scan();
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, bool>>{
                      {"scanning", false}, {"scanning", false}, {"ended", false}}));
  seen.clear();
  f.mon.restoreEvents({{1, "info", "earlier"}});
  (void)f.mon.TakeSnapshot();
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, bool>>{{"ended", true}, {"ended", true}}));
}

}  // namespace
}  // namespace kelvorn
