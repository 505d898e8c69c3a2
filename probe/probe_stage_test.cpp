// The probe stage inside a scan cycle: every TCP row probed, at most 24 at
// once, UDP rows given their fixed values.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "probe/probe.h"
#include "scan/monitor.h"
#include "tests/support/fixture_server.h"
#include "tests/support/test_gauge.h"

namespace kelvorn {
namespace {

using namespace std::chrono_literals;
using testing::FixtureConn;
using testing::FixtureServer;
using testing::neverAnswers;

TEST(ProbeStage, AtMost24ProbesAtOnce) {
  std::vector<std::unique_ptr<FixtureServer>> servers;
  std::vector<Listener> listeners;
  for (int i = 0; i < 40; ++i) {
    auto server = std::make_unique<FixtureServer>([](FixtureConn& c) {
      if (c.readHead().empty()) return;
      if (!c.pause(250ms)) return;
      c.send(testing::httpResponse(200, "<title>Slow page</title>"));
    });
    listeners.push_back({"TCP", "0.0.0.0", server->port(), 100 + i, "node.exe", ""});
    servers.push_back(std::move(server));
  }
  listeners.push_back({"UDP", "0.0.0.0", 53, 7, "dns.exe", ""});

  // Counted where each probe starts and ends: a server would also count
  // connections the prober has already closed but the server has not yet
  // seen close.
  testing::Gauge gauge;
  auto counted = [&](const Listener& l) {
    gauge.enter();
    Probe p = probeRow(l);
    gauge.leave();
    return p;
  };
  Monitor monitor([&]() -> std::expected<std::vector<Listener>, std::string> { return listeners; },
                  counted, [] { return std::int64_t{1700000000}; });
  monitor.Scan();
  Snapshot snap = monitor.Snapshot();

  ASSERT_EQ(41u, snap.Rows.size());
  for (const Row& row : snap.Rows) {
    if (row.listener.Proto == "UDP") {
      EXPECT_EQ("n/a", row.probe.Health);
      EXPECT_EQ("DNS", row.probe.Service);
      continue;
    }
    EXPECT_EQ("Slow page", row.probe.Title) << row.listener.Port;
    EXPECT_EQ("Node.js app", row.probe.Service);
    EXPECT_EQ("web", row.probe.Kind);
  }
  EXPECT_LE(gauge.most.load(), 24);
  EXPECT_GT(gauge.most.load(), 1) << "the probes should overlap";
}

// A scripted monitor over one listener with the real probe stage, and a
// clock the test moves.
struct OneListener {
  Listener listener;
  std::int64_t now = 1700000000;
  Monitor monitor{[this]() -> std::expected<std::vector<Listener>, std::string> {
                    return std::vector{listener};
                  },
                  probeRow, [this] { return now; }};
  Row row() { return monitor.Snapshot().Rows.at(0); }
  std::vector<std::string> events() {
    std::vector<std::string> out;
    for (const Event& e : monitor.Snapshot().Events) out.push_back(e.Level + " " + e.Text);
    return out;
  }
};

// A web app that answered, then hangs (takes connections, never answers),
// then answers again.
TEST(ProbeStage, AWebAppThatHangsIsDownUnderItsNameUntilItAnswersAgain) {
  std::atomic<bool> hung{false};
  FixtureServer server([&](FixtureConn& c) {
    if (c.readHead().empty()) return;
    if (hung) {
      c.pause(60s);
      return;
    }
    c.send(testing::httpResponse(200, "<title>My App</title>"));
  });
  OneListener f{{"TCP", "0.0.0.0", server.port(), 100, "node.exe", ""}};
  const std::string port = std::to_string(server.port());
  const std::string link = "http://localhost:" + port + "/";

  f.monitor.Scan();
  EXPECT_EQ("ok", f.row().probe.Health);
  hung = true;
  f.now += 30;
  f.monitor.Scan();
  Row row = f.row();
  EXPECT_EQ("down", row.probe.Health);
  EXPECT_EQ("no HTTP answer", row.probe.Note);
  EXPECT_EQ("Node.js app", row.probe.Service);
  EXPECT_EQ("My App", row.probe.Title);
  EXPECT_EQ(link, row.probe.URL);
  hung = false;
  f.now += 30;
  f.monitor.Scan();
  EXPECT_EQ("ok", f.row().probe.Health);
  EXPECT_EQ("My App", f.row().probe.Title);

  auto texts = f.events();
  texts.erase(texts.begin());
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "alert My App :" + port + " (node.exe) stopped answering",
                       "info My App :" + port + " is healthy again"}));
}

// Web apps that answered and then hang (another account's ports, say) cost
// each scan at most its time for probing: rows whose check did not fit keep
// their last facts and are asked first in the next scan, and each hung app
// is turned down once it has been asked and timed out.
TEST(ProbeStage, HungWebAppsCostAScanAtMostItsProbeTime) {
  std::atomic<bool> hung{false};
  std::vector<std::unique_ptr<FixtureServer>> servers;
  std::vector<Listener> listeners;
  for (int i = 0; i < 30; ++i) {
    servers.push_back(std::make_unique<FixtureServer>([&](FixtureConn& c) {
      if (c.readHead().empty()) return;
      if (hung) {
        c.pause(60s);
        return;
      }
      c.send(testing::httpResponse(200, "<title>App</title>"));
    }));
    listeners.push_back({"TCP", "127.0.0.1", servers.back()->port(), 100 + i, "node.exe", ""});
  }
  std::int64_t now = 1700000000;
  Monitor monitor([&]() -> std::expected<std::vector<Listener>, std::string> { return listeners; },
                  probeRow, [&] { return now; });
  constexpr std::chrono::milliseconds kBudget{3000};
  monitor.probeBudgetFrom([&] { return kBudget; });
  monitor.Scan();
  for (const Row& row : monitor.Snapshot().Rows) ASSERT_EQ("ok", row.probe.Health);

  hung = true;
  std::size_t down = 0;
  int scans = 0;
  while (down < listeners.size() && scans < 4) {
    now += 3;
    monitor.Scan();
    ++scans;
    const Snapshot snap = monitor.Snapshot();
    EXPECT_LE(snap.ScanMs, kBudget.count() + 1000) << "scan " << scans;
    down = 0;
    for (const Row& row : snap.Rows) {
      if (row.probe.Health == "down") {
        EXPECT_EQ(kNoHttpAnswer, row.probe.Note);
        ++down;
      } else {
        // Not asked yet: the last facts stand.
        EXPECT_EQ("ok", row.probe.Health) << row.listener.Port;
        EXPECT_EQ("App", row.probe.Title) << row.listener.Port;
      }
    }
  }
  EXPECT_EQ(listeners.size(), down) << "after " << scans << " scans";
  EXPECT_EQ(2, scans) << "the rows left over go first in the next scan";
}

// A port that never answered is asked again only after ten minutes or in
// another process; its connection is checked every scan.
TEST(ProbeStage, APortWithoutHttpIsAskedAgainOnlyAfterTenMinutes) {
  FixtureServer server(neverAnswers);
  OneListener f{{"TCP", "0.0.0.0", server.port(), 100, "node.exe", ""}};
  struct {
    const char* name;
    std::int64_t wait;
    std::int64_t pid;
    std::size_t requests;  // GET heads received by then
  } scans[] = {
      {"first scan", 0, 100, 1},
      {"the same process", 30, 100, 1},
      {"nine minutes later", 9 * 60 - 30, 100, 1},
      {"ten minutes after the attempts", 60, 100, 2},
      {"another process", 10, 200, 3},
      {"that process again", 10, 200, 3},
  };
  for (const auto& s : scans) {
    f.now += s.wait;
    f.listener.PID = s.pid;
    f.monitor.Scan();
    const Row row = f.row();
    EXPECT_EQ("ok", row.probe.Health) << s.name;
    EXPECT_EQ("Port open, does not speak HTTP", row.probe.Note) << s.name;
    EXPECT_EQ("Node.js app", row.probe.Service) << s.name;
    EXPECT_EQ(s.requests, server.heads().size()) << s.name;
  }
}

}  // namespace
}  // namespace kelvorn
