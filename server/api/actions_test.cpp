#include "server/api/actions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>

#include "core/text.h"
#include "desktop/desktop_actions.h"
#include "desktop/launch.h"
#include "scan/monitor.h"
#include "scan/schedule.h"
#include "server/http/event_feed.h"
#include "settings/settings_store.h"
#include "sockets/discovery.h"
#include "sockets/start_time.h"
#include "tests/support/desktop_support.h"

namespace kelvorn {
namespace {

namespace fs = std::filesystem;
using kelvorn::testing::installStub;
using kelvorn::testing::recordedArgs;
using kelvorn::testing::setEnv;

// A computer whose listeners the test sets.
struct Computer {
  std::mutex mu;
  std::vector<Listener> listeners;
  Monitor mon{[this]() -> std::expected<std::vector<Listener>, std::string> {
                std::lock_guard lock(mu);
                return listeners;
              },
              [](const Listener&) { return Probe{}; }};
  SettingsStore settings{""};
  ScanSchedule schedule{mon, [] { return std::int64_t{0}; }};
  std::atomic<std::int64_t> lastPing{0};
  Discovery sockets;
  ApiContext api{mon,      settings,      schedule, sockets, std::make_shared<EventFeed>(),
                 lastPing, "127.0.0.1:1", "",       {}};

  // Scans once with these listeners, so the port list shows them.
  void show(std::vector<Listener> ls) {
    {
      std::lock_guard lock(mu);
      listeners = std::move(ls);
    }
    mon.Scan();
  }
};

// A listener row for a running process, with its image as the scan reads it.
Listener rowOf(std::int64_t pid, int port = 9000) {
  auto held = HeldProcess::open(pid);
  ProcessImage img;
  if (held) img = held->image().value_or(ProcessImage{});
  Listener l{"TCP", "0.0.0.0", port, pid, img.name, img.path};
  l.StartTime = processStartTime(static_cast<std::uint32_t>(pid));
  return l;
}

// Whether the scan loop owes a scan: ending a process asks for one.
bool rescanAsked(Computer& c) {
  return c.schedule.rescanOwed();
}

std::string errorOf(const ApiContext& api, ActionRequest req) {
  auto r = runAction(api, req);
  return r ? "ok" : r.error();
}

class ActionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = kelvorn::testing::makeTempDir("actions");
    records = root / "records";
    fs::create_directories(records);
    for (const char* v :
         {"PATH", "USERPROFILE", "ProgramFiles", "ProgramFiles(x86)", "LOCALAPPDATA"}) {
      saved.emplace_back(v, getEnv(v));
    }
    setEnv("ARGV_ECHO_DIR", pathToUtf8(records));
    setEnv("USERPROFILE", pathToUtf8(root / "home"));
#ifdef _WIN32
    setEnv("ProgramFiles", pathToUtf8(root / "pf"));
    setEnv("ProgramFiles(x86)", "");
    setEnv("LOCALAPPDATA", "");
    chromeName = "chrome.exe";
    installStub(root / "pf" / "Google" / "Chrome" / "Application", chromeName);
#else
    setEnv("PATH", pathToUtf8(root / "bin"));
    chromeName = "chromium";
    for (const char* name : {"chromium", "xdg-open", "gdbus"}) installStub(root / "bin", name);
#endif
  }
  void TearDown() override {
    for (const auto& [k, v] : saved) setEnv(k, v);
    setEnv("ARGV_ECHO_DIR", "");
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  // A stand-in that sleeps for a minute, started and running (it has
  // recorded its arguments) when this returns.
  Child startVictim() {
    setEnv("ARGV_ECHO_SLEEP_MS", "60000");
    auto child = startProgram(pathToUtf8(installStub(root / "victim", "victim.exe")), {});
    setEnv("ARGV_ECHO_SLEEP_MS", "");
    if (!child) throw std::runtime_error(child.error());
    if (!recordedArgs(records, "victim.exe")) throw std::runtime_error("the victim never started");
    return std::move(*child);
  }

  fs::path root, records;
  std::string chromeName;
  std::vector<std::pair<std::string, std::string>> saved;
};

TEST_F(ActionsTest, RefusalsStartNothing) {
  Computer c;
  const char* system = "that is a Windows system process and can't be ended here";
  const char* onlyWeb = "only http and https links can be opened";
  struct {
    ActionRequest req;
    const char* want;
  } cases[] = {
      {{"kill", "", "", 4}, system},
      {{"kill", "", "", 0}, system},
      {{"kill", "", "", -1}, system},
      {{"kill", "", "", std::numeric_limits<std::int64_t>::min()}, system},
      {{"open", "HTTP://example.test/", "", 0}, onlyWeb},
      {{"open", "mailto:a@example.test", "", 0}, onlyWeb},
      {{"open", "file:///etc/passwd", "", 0}, onlyWeb},
      {{"open", "", "", 0}, onlyWeb},
      {{"open", "http:/", "", 0}, onlyWeb},
      {{"folder", "", "", 0},
       "no file location for this process (Windows hides it for protected services)"},
      {{"Kill", "", "", 1234}, "unknown action"},
      {{"KILL", "", "", 1234}, "unknown action"},
      {{"", "", "", 1234}, "unknown action"},
      {{"launch", "", "", 0}, "unknown action"},
  };
  for (const auto& t : cases) {
    EXPECT_EQ(t.want, errorOf(c.api, t.req)) << t.req.Do << " " << t.req.URL << " " << t.req.PID;
  }
  // No rescan follows a refused kill.
  EXPECT_FALSE(rescanAsked(c));
  EXPECT_FALSE(kelvorn::testing::wasStarted(records, chromeName));
}

TEST_F(ActionsTest, OpenStartsChromeWithTheLinkAlone) {
  Computer c;
  for (const char* url : {"http://", "https://example.test/a b?x=\"1\"&y=--incognito"}) {
    fs::remove(records / (chromeName + ".args"));
    EXPECT_EQ("ok", errorOf(c.api, {"open", url, "", 0})) << url;
    auto got = recordedArgs(records, chromeName);
    ASSERT_TRUE(got) << url;
    EXPECT_EQ(std::vector<std::string>{url}, *got);
  }
}

TEST_F(ActionsTest, KillEndsTheProcessAndRescans) {
  Computer c;
  Child child = startVictim();
  std::int64_t pid = child.pid();
  Listener row = rowOf(pid);
  ASSERT_FALSE(row.Process.empty());
  c.show({row});
  auto before = std::chrono::steady_clock::now();
  EXPECT_EQ("ok", errorOf(c.api, {"kill", "", "", pid}));
  // Ended, not finished: the stand-in would have lived a minute.
  child.wait();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(30));
  EXPECT_TRUE(rescanAsked(c));
  // The user ended it and expects it gone: its going is logged, quietly.
  c.show({});
  const Event gone = c.mon.Snapshot().Events.back();
  EXPECT_EQ("gone", gone.Kind);
  EXPECT_TRUE(gone.Quiet);
}

TEST_F(ActionsTest, KillOfAProcessThatIsGoneFailsAndStillRescans) {
  Computer c;
  std::int64_t pid = 0;
  Listener row;
  {
    // Waited for and let go entirely (on Windows an open handle would keep
    // the PID alive).
    auto child = startProgram(pathToUtf8(installStub(root / "gone", "gone.exe")), {});
    ASSERT_TRUE(child) << child.error();
    pid = child->pid();
    row = rowOf(pid);
    child->wait();
  }
#ifdef _WIN32
  // Windows may keep an ended process's ID taken for a while; this one
  // (a multiple of four, far above what the system hands out) is free.
  pid = 4194300;
  row.PID = pid;
#endif
  c.show({row});
  std::string err = errorOf(c.api, {"kill", "", "", pid});
  EXPECT_EQ("no process with PID " + std::to_string(pid) + " is running", err);
  EXPECT_TRUE(rescanAsked(c));
  // Not ended through Kelvorn: its going is no quieter than any other.
  c.show({});
  EXPECT_FALSE(c.mon.Snapshot().Events.back().Quiet);
}

TEST_F(ActionsTest, KillRefusesWhatTheListDoesNotShowAsEndable) {
  Computer c;
  Child child = startVictim();
  std::int64_t pid = child.pid();
  const Listener real = rowOf(pid);
  ASSERT_FALSE(real.Path.empty());
  ASSERT_NE(0u, real.StartTime);
  // A row of the list: the process's own, with another image or PID.
  auto with = [&](std::string path, std::string name, std::int64_t owner = 0, int port = 9000) {
    Listener l = real;
    l.Path = std::move(path);
    l.Process = std::move(name);
    if (owner != 0) l.PID = owner;
    l.Port = port;
    return l;
  };
  auto started = [&](std::uint64_t at) {
    Listener l = real;
    l.StartTime = at;
    return l;
  };
  const std::string system = "that is a Windows system process and can't be ended here";
  const std::string unlisted = "process " + std::to_string(pid) + " is not in the port list";
  const std::string changed =
      "process " + std::to_string(pid) + " has changed since the last scan; scan again";
  struct {
    const char* what;
    std::vector<Listener> rows;
    std::string want;
  } cases[] = {
      {"not listed", {}, unlisted},
      {"listed under another PID", {with(real.Path, real.Process, pid + 1)}, unlisted},
      {"a system row", {with("", "lsass.exe")}, system},
      {"one of its rows is a system row",
       {with(real.Path, real.Process), with("", "svchost.exe", 0, 9001)},
       system},
      {"replaced: another image path", {with(real.Path + ".old", real.Process)}, changed},
      {"replaced: no path known, another name", {with("", "other.exe")}, changed},
      {"replaced: the same program, started at another time",
       {started(real.StartTime + 1)},
       "that process has already ended; PID " + std::to_string(pid) +
           " now belongs to another program"},
  };
  for (const auto& t : cases) {
    c.show(t.rows);
    EXPECT_EQ(t.want, errorOf(c.api, {"kill", "", "", pid})) << t.what;
  }
  // Nothing was ended and no refusal asked for a rescan.
  EXPECT_FALSE(rescanAsked(c));
  auto held = HeldProcess::open(pid);
  ASSERT_TRUE(held);
  EXPECT_TRUE(held->image()) << "the process still runs";

  // Where the scan knew only the name, the name decides.
  c.show({with("", real.Process)});
  EXPECT_EQ("ok", errorOf(c.api, {"kill", "", "", pid}));
  child.wait();
}

TEST_F(ActionsTest, KillRefusesKelvornItself) {
  Computer c;
  // Listed like any other process, with its own image and start time.
  c.show({rowOf(ownPid())});
  EXPECT_EQ("that is Kelvorn itself", errorOf(c.api, {"kill", "", "", ownPid()}));
}

TEST_F(ActionsTest, FolderChecksThePathFirst) {
  Computer c;
  std::string missing = pathToUtf8(root / "no such" / "app.exe");
  EXPECT_EQ("file not found: " + missing, errorOf(c.api, {"folder", "", missing, 0}));
}

#ifndef _WIN32
// The file manager stand-ins are only reachable on Linux; on Windows
// explorer.exe comes from the Windows folder.
TEST_F(ActionsTest, FolderOpensFoldersAndSelectsFiles) {
  Computer c;
  fs::create_directories(root / "Program Files" / "App");
  std::ofstream(root / "Program Files" / "App" / "app.exe") << "x";

  EXPECT_EQ("ok", errorOf(c.api, {"folder", "", pathToUtf8(root / "Program Files"), 0}));
  auto opened = recordedArgs(records, "xdg-open");
  ASSERT_TRUE(opened);
  EXPECT_EQ(std::vector<std::string>{pathToUtf8(root / "Program Files")}, *opened);

  std::string file = pathToUtf8(root / "Program Files" / "App" / "app.exe");
  EXPECT_EQ("ok", errorOf(c.api, {"folder", "", file, 0}));
  auto selected = recordedArgs(records, "gdbus");
  ASSERT_TRUE(selected);
  EXPECT_EQ("['" + fileUri(file) + "']", selected->at(10));
}

TEST_F(ActionsTest, ExportsCreatesAndOpensTheExportFolder) {
  Computer c;
  auto exports = root / "home" / "Documents" / "Kelvorn" / "Exports";
  ASSERT_FALSE(fs::exists(exports));
  EXPECT_EQ("ok", errorOf(c.api, {"exports", "", "", 0}));
  EXPECT_TRUE(fs::is_directory(exports));
  auto opened = recordedArgs(records, "xdg-open");
  ASSERT_TRUE(opened);
  EXPECT_EQ(std::vector<std::string>{pathToUtf8(exports)}, *opened);
}
#endif

}  // namespace
}  // namespace kelvorn
