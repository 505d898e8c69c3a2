#include "scan/schedule.h"

#include <algorithm>

#include "scan/monitor.h"
#include "settings/settings.h"

namespace kelvorn {

NextScan nextScan(std::int64_t refreshSec, SteadyTime lastEnded, SteadyTime now,
                  std::optional<SteadyTime> asked) {
  std::optional<SteadyTime> due = asked;
  if (refreshSec > 0) {
    const SteadyTime periodic =
        lastEnded + std::chrono::seconds(std::min(refreshSec, kMaxRefreshSec));
    if (!due || periodic < *due) due = periodic;
  }
  if (!due) return {};
  if (*due <= now) return {.scanNow = true};
  return {.wakeAt = due};
}

std::chrono::milliseconds probeBudget(std::int64_t refreshSec) {
  if (refreshSec <= 0) return kMaxProbeStage;
  return std::min<std::chrono::milliseconds>(std::chrono::seconds(refreshSec), kMaxProbeStage);
}

ScanSchedule::ScanSchedule(Monitor& monitor, RefreshSec refreshSec, Clock clock)
    : monitor_(monitor), refreshSec_(std::move(refreshSec)), clock_(std::move(clock)) {}

void ScanSchedule::run() {
  std::unique_lock lock(mu_);
  SteadyTime lastEnded = clock_();
  while (!stopped_) {
    const SteadyTime now = clock_();
    const NextScan next = nextScan(refreshSec_(), lastEnded, now, rescanAt_);
    if (next.scanNow) {
      // A scan that starts at or after the time asked for answers the ask.
      if (rescanAt_ && *rescanAt_ <= now) rescanAt_.reset();
      lock.unlock();
      monitor_.Scan();
      lock.lock();
      lastEnded = clock_();
    } else if (next.wakeAt) {
      // Woken early, the interval is judged afresh.
      woken_.wait_until(lock, *next.wakeAt);
    } else {
      woken_.wait(lock);
    }
  }
}

void ScanSchedule::stop() {
  std::lock_guard lock(mu_);
  stopped_ = true;
  woken_.notify_all();
}

void ScanSchedule::wake() {
  std::lock_guard lock(mu_);
  woken_.notify_all();
}

void ScanSchedule::rescanSoon(std::chrono::milliseconds delay) {
  std::lock_guard lock(mu_);
  const SteadyTime at = clock_() + delay;
  if (!rescanAt_ || at < *rescanAt_) rescanAt_ = at;
  woken_.notify_all();
}

bool ScanSchedule::rescanOwed() const {
  std::lock_guard lock(mu_);
  return rescanAt_.has_value();
}

}  // namespace kelvorn
