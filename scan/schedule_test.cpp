// When the next periodic scan is due.
#include "scan/schedule.h"

#include <gtest/gtest.h>

namespace kelvorn {
namespace {

using namespace std::chrono_literals;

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

// The probes of a scan get the refresh interval, at most 10 s, and 10 s
// when refreshing is off.
TEST(ScanLoop, TheProbeStageHasTheIntervalAtMostTenSeconds) {
  struct {
    std::int64_t refreshSec;
    std::chrono::milliseconds want;
  } cases[] = {{3, 3s}, {5, 5s}, {10, 10s}, {11, 10s}, {3600, 10s}, {0, 10s}, {-5, 10s}};
  for (const auto& c : cases) EXPECT_EQ(c.want, probeBudget(c.refreshSec)) << c.refreshSec;
}

}  // namespace
}  // namespace kelvorn
