// Waiting for a blocking call only until a deadline.
#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>

namespace kelvorn {

// Runs work() on a helper thread and returns its result when it is ready by
// the deadline, nothing otherwise. A late helper runs to its end on its own
// and its result is destroyed with the last reference to it. For calls that
// have no time-out of their own, such as a system name lookup.
template <typename T, typename Work>
std::optional<T> finishBy(std::chrono::steady_clock::time_point deadline, Work work) {
  auto promise = std::make_shared<std::promise<T>>();
  auto future = promise->get_future();
  std::thread([promise, work = std::move(work)]() mutable { promise->set_value(work()); }).detach();
  if (future.wait_until(deadline) != std::future_status::ready) return std::nullopt;
  return future.get();
}

}  // namespace kelvorn
