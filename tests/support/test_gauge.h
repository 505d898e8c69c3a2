// For tests that check a concurrency bound: how many calls are inside a
// counted scope now, and the most there ever were at once.
#pragma once

#include <atomic>

namespace kelvorn::testing {

struct Gauge {
  std::atomic<int> now{0};
  std::atomic<int> most{0};

  void enter() {
    int n = ++now;
    for (int m = most.load(); n > m && !most.compare_exchange_weak(m, n);) {
    }
  }
  void leave() { --now; }
};

}  // namespace kelvorn::testing
