// The scan loop's timing: when the next periodic scan is due, and a settings
// change or an asked-for rescan waking a loop that sleeps.
#include "server/app.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "server/test_server.h"

namespace kelvorn {
namespace {

using namespace std::chrono_literals;
using testing::TestServer;

TEST(ScanLoop, NextScanComesTheIntervalAfterTheLastOneEnded) {
  const SteadyTime ended = SteadyTime{} + 1000h;
  struct {
    const char* name;
    std::int64_t refreshSec;
    std::chrono::seconds sinceEnd;
    bool scanNow;
    std::optional<std::chrono::seconds> wakeAfterEnd;
    std::optional<std::chrono::seconds> askedAfterEnd = std::nullopt;
  } cases[] = {
      {"within the interval", 10, 4s, false, 10s},
      {"the interval just over", 10, 10s, true, std::nullopt},
      {"lowered from 100000 to 5 an hour in: at once", 5, 3600s, true, std::nullopt},
      {"lowered from 60 to 5 after 3 s: 2 s more", 5, 3s, false, 5s},
      {"raised from 5 to 60 after 10 s", 60, 10s, false, 60s},
      {"an interval above the bound waits at most 3600 s", 100000, 10s, false, 3600s},
      {"3600 s past the end of a scan under a huge value", 100000, 3600s, true, std::nullopt},
      {"refreshing off", 0, 100000s, false, std::nullopt},
      {"a negative interval from the file is off too", -5, 100000s, false, std::nullopt},
      {"a rescan asked for before the periodic one", 60, 1s, false, 2s, 2s},
      {"a rescan asked for after the periodic one", 10, 1s, false, 10s, 30s},
      {"a rescan whose time has come", 60, 3s, true, std::nullopt, 2s},
      {"a rescan with refreshing off", 0, 1s, false, 2s, 2s},
  };
  for (const auto& c : cases) {
    std::optional<SteadyTime> asked;
    if (c.askedAfterEnd) asked = ended + *c.askedAfterEnd;
    const NextScan next = nextScan(c.refreshSec, ended, ended + c.sinceEnd, asked);
    EXPECT_EQ(c.scanNow, next.scanNow) << c.name;
    ASSERT_EQ(c.wakeAfterEnd.has_value(), next.wakeAt.has_value()) << c.name;
    if (c.wakeAfterEnd) {
      EXPECT_EQ(ended + *c.wakeAfterEnd, *next.wakeAt) << c.name;
    }
  }
}

// The loop sleeps towards a scan an hour away, and 10 s have passed on the
// loop's clock; then the user sets 5 s, or ends a process (which asks for a
// rescan 800 ms on): either wakes the loop and it scans at once. Nothing
// here waits for real time to pass except the failure deadline.
class WakingTheLoop : public ::testing::TestWithParam<const char*> {};

TEST_P(WakingTheLoop, ScansAtOnceWhenTheNewTimeHasPassed) {
  TestServer s;
  s.start();
  App& app = *s.app;
  const SteadyTime start = std::chrono::steady_clock::now();
  SteadyTime fakeNow = start;  // read and moved under app.smu
  bool clockRead = false;
  std::condition_variable clockReadCv;
  {
    std::lock_guard lock(app.smu);
    app.set.RefreshSec = 3600;
    app.steadyNow = [&] {
      clockRead = true;
      clockReadCv.notify_all();
      return fakeNow;
    };
  }
  std::thread loop([&] { app.scanLoop(); });
  {
    // Once the loop has read its clock it holds smu until it sleeps, so
    // the POST below (which takes smu) can only come while it sleeps.
    std::unique_lock lock(app.smu);
    ASSERT_TRUE(clockReadCv.wait_for(lock, 20s, [&] { return clockRead; }));
    fakeNow = start + 10s;
  }
  const int before = s.discovery->callCount();
  if (std::string(GetParam()) == "settings") {
    auto r = s.call("POST", "/api/settings", R"({"refreshSec":5})");
    EXPECT_EQ(200, r.status);
  } else {
    app.rescanSoon(800ms);
    std::lock_guard lock(app.smu);
    fakeNow += 1s;
    app.settingsChanged.notify_all();
  }

  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (s.discovery->callCount() == before && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(before + 1, s.discovery->callCount()) << "the loop slept on";

  {
    std::lock_guard lock(app.smu);
    app.stopScans = true;
    app.settingsChanged.notify_all();
  }
  loop.join();
  std::lock_guard lock(app.smu);
  EXPECT_FALSE(app.rescanAt) << "the scan answered the ask";
}
INSTANTIATE_TEST_SUITE_P(ScanLoop, WakingTheLoop, ::testing::Values("settings", "rescan"));

}  // namespace
}  // namespace kelvorn
