#include "core/parallel.h"

#include <gtest/gtest.h>

#include <mutex>
#include <set>

#include "tests/support/test_gauge.h"

namespace kelvorn {
namespace {

// Fails after `allowed` threads, as thread creation does when the system has
// no more to give.
struct FailingStart {
  int allowed;
  std::shared_ptr<int> started = std::make_shared<int>(0);
  template <typename Fn>
  std::jthread operator()(Fn&& fn) const {
    if (*started >= allowed)
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    ++*started;
    return std::jthread(std::forward<Fn>(fn));
  }
};

TEST(ForEachBounded, EveryPositionHandledOnceEvenWhenThreadsCannotStart) {
  for (int allowed : {0, 1, 3, 100}) {
    std::mutex mu;
    std::multiset<std::size_t> seen;
    testing::Gauge gauge;
    forEachBounded(
        50, 8,
        [&](std::size_t i) {
          gauge.enter();
          {
            std::lock_guard lock(mu);
            seen.insert(i);
          }
          std::this_thread::yield();
          gauge.leave();
        },
        FailingStart{allowed});
    EXPECT_EQ(seen.size(), 50u) << "allowed " << allowed;
    for (std::size_t i = 0; i < 50; ++i)
      EXPECT_EQ(seen.count(i), 1u) << "allowed " << allowed << " position " << i;
    EXPECT_LE(gauge.most.load(), 8) << "allowed " << allowed;
  }
}

}  // namespace
}  // namespace kelvorn
