#include "server/app.h"

#include <chrono>
#include <thread>

namespace kelvorn {
namespace {

// With refreshing off (0), how soon a change of the setting is noticed.
constexpr std::chrono::seconds kIdleRecheck{2};

}  // namespace

void App::scanLoop() {
  for (;;) {
    std::int64_t period;
    {
      std::lock_guard lock(smu);
      period = set.RefreshSec;
    }
    if (period > 0) {
      std::this_thread::sleep_for(std::chrono::seconds(period));
      mon.Scan();
    } else {
      std::this_thread::sleep_for(kIdleRecheck);
    }
  }
}

}  // namespace kelvorn
