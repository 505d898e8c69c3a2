// When the monitor scans: every refreshSec after the last scan ended, at
// once when the user shortens the interval past that, and soon after a
// rescan is asked for. The loop owns every scan it makes, so nothing
// outlives the monitor.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace kelvorn {

class Monitor;

using SteadyTime = std::chrono::steady_clock::time_point;

// What the scan loop does next: scan now, or sleep until wakeAt (or, with
// neither, until it is woken: refreshing is off).
struct NextScan {
  bool scanNow = false;
  std::optional<SteadyTime> wakeAt;
};

// The next periodic scan comes refreshSec (at most kMaxRefreshSec) after the
// last one ended, at once when that time has passed; none while refreshSec
// is 0 or less. A scan asked for at a time (asked) comes then, if that is
// sooner, whether or not refreshing is on.
NextScan nextScan(std::int64_t refreshSec, SteadyTime lastEnded, SteadyTime now,
                  std::optional<SteadyTime> asked = std::nullopt);

// How long the probes of one scan may take together: the refresh interval,
// so that a scan is over before the next is due, but never more than
// kMaxProbeStage (the whole of it also when refreshing is off), so that
// ports that accept and never answer cannot hold every scan up.
inline constexpr std::chrono::seconds kMaxProbeStage{10};
std::chrono::milliseconds probeBudget(std::int64_t refreshSec);

class ScanSchedule {
 public:
  // The interval as the settings hold it now.
  using RefreshSec = std::function<std::int64_t()>;
  // The loop's clock; a seam for tests.
  using Clock = std::function<SteadyTime()>;

  ScanSchedule(Monitor& monitor, RefreshSec refreshSec,
               Clock clock = [] { return std::chrono::steady_clock::now(); });

  // Periodic scans at the refreshSec interval (nextScan), until stop().
  void run();
  void stop();
  // The interval may have changed: a loop that sleeps judges it afresh, so
  // a new interval applies at once instead of after the sleep it is in.
  void wake();
  // Has the loop scan once more after delay (an earlier ask stands): after
  // ending a process, the list shows the truth soon rather than at the next
  // periodic scan.
  void rescanSoon(std::chrono::milliseconds delay);
  // Whether a scan asked for is still owed.
  bool rescanOwed() const;

 private:
  Monitor& monitor_;
  RefreshSec refreshSec_;
  Clock clock_;
  mutable std::mutex mu_;
  std::condition_variable woken_;
  bool stopped_ = false;
  std::optional<SteadyTime> rescanAt_;
};

}  // namespace kelvorn
