#include "server/app.h"

#include <algorithm>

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

void App::scanLoop() {
  std::unique_lock lock(smu);
  SteadyTime lastEnded = steadyNow();
  while (!stopScans) {
    const SteadyTime now = steadyNow();
    const NextScan next = nextScan(set.RefreshSec, lastEnded, now, rescanAt);
    if (next.scanNow) {
      // A scan that starts at or after the time asked for answers the ask.
      if (rescanAt && *rescanAt <= now) rescanAt.reset();
      lock.unlock();
      mon.Scan();
      lock.lock();
      lastEnded = steadyNow();
    } else if (next.wakeAt) {
      // Woken early by a settings change, the interval is judged afresh.
      settingsChanged.wait_until(lock, *next.wakeAt);
    } else {
      settingsChanged.wait(lock);
    }
  }
}

void App::rescanSoon(std::chrono::milliseconds delay) {
  std::lock_guard lock(smu);
  const SteadyTime at = steadyNow() + delay;
  if (!rescanAt || at < *rescanAt) rescanAt = at;
  settingsChanged.notify_all();
}

}  // namespace kelvorn
