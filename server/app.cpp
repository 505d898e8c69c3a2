#include "server/app.h"

#include <algorithm>

namespace kelvorn {

NextScan nextScan(std::int64_t refreshSec, SteadyTime lastEnded, SteadyTime now) {
  if (refreshSec <= 0) return {};
  const SteadyTime due = lastEnded + std::chrono::seconds(std::min(refreshSec, kMaxRefreshSec));
  if (due <= now) return {.scanNow = true};
  return {.wakeAt = due};
}

void App::scanLoop() {
  std::unique_lock lock(smu);
  SteadyTime lastEnded = steadyNow();
  while (!stopScans) {
    const NextScan next = nextScan(set.RefreshSec, lastEnded, steadyNow());
    if (next.scanNow) {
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

}  // namespace kelvorn
