// A settings change or an asked-for rescan waking a scan loop that sleeps.
#include "scan/schedule.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/support/test_server.h"

namespace kelvorn {
namespace {

using namespace std::chrono_literals;
using testing::TestServer;

// The loop sleeps towards a scan an hour away, and 10 s have passed on the
// loop's clock; then the user sets 5 s, or ends a process (which asks for a
// rescan 800 ms on): either wakes the loop and it scans at once. Nothing
// here waits for real time to pass except the failure deadline.
class WakingTheLoop : public ::testing::TestWithParam<const char*> {};

TEST_P(WakingTheLoop, ScansAtOnceWhenTheNewTimeHasPassed) {
  TestServer s;
  s.start();
  ASSERT_TRUE(s.settings.update([](Settings& set) { set.RefreshSec = 3600; }));
  const SteadyTime start = std::chrono::steady_clock::now();
  std::mutex clockMu;
  SteadyTime fakeNow = start;  // read and moved under clockMu
  bool clockRead = false;
  std::condition_variable clockReadCv;
  ScanSchedule schedule(
      s.mon, [&s] { return s.settings.get().RefreshSec; },
      [&] {
        std::lock_guard lock(clockMu);
        clockRead = true;
        clockReadCv.notify_all();
        return fakeNow;
      });
  s.settings.onChange([&schedule](const Settings&) { schedule.wake(); });
  std::thread loop([&] { schedule.run(); });
  {
    // The loop has taken the end of its last scan from the clock: from
    // here on it sleeps towards a scan an hour after that.
    std::unique_lock lock(clockMu);
    ASSERT_TRUE(clockReadCv.wait_for(lock, 20s, [&] { return clockRead; }));
    fakeNow = start + 10s;
  }
  const int before = s.discovery->callCount();
  if (std::string(GetParam()) == "settings") {
    auto r = s.call("POST", "/api/settings", R"({"refreshSec":5})");
    EXPECT_EQ(200, r.status);
  } else {
    schedule.rescanSoon(800ms);
    {
      std::lock_guard lock(clockMu);
      fakeNow += 1s;
    }
    schedule.wake();
  }

  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (s.discovery->callCount() == before && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(before + 1, s.discovery->callCount()) << "the loop slept on";

  schedule.stop();
  loop.join();
  EXPECT_FALSE(schedule.rescanOwed()) << "the scan answered the ask";
}
INSTANTIATE_TEST_SUITE_P(ScanLoop, WakingTheLoop, ::testing::Values("settings", "rescan"));

}  // namespace
}  // namespace kelvorn
