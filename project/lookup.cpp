#include "project/lookup.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace kelvorn {
namespace {

// What a helper hands back; it outlives the wait when the helper is late.
struct Answer {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  std::string text;
};

}  // namespace

ProjectLookups::ProjectLookups(std::chrono::milliseconds limit, int stuckLimit)
    : limit_(limit), stuckLimit_(stuckLimit), running_(std::make_shared<std::atomic<int>>(0)) {}

int ProjectLookups::running() const {
  return running_->load();
}

std::optional<std::string> ProjectLookups::find(std::function<std::string()> lookup) {
  int now = running_->load();
  do {
    if (now >= stuckLimit_) return std::nullopt;
  } while (!running_->compare_exchange_weak(now, now + 1));
  auto answer = std::make_shared<Answer>();
  try {
    std::thread([answer, running = running_, lookup = std::move(lookup)] {
      std::string text = lookup();
      {
        std::lock_guard lock(answer->mu);
        answer->text = std::move(text);
        answer->done = true;
      }
      answer->cv.notify_all();
      running->fetch_sub(1);
    }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: no project this time.
    running_->fetch_sub(1);
    return std::nullopt;
  }
  std::unique_lock lock(answer->mu);
  if (!answer->cv.wait_for(lock, limit_, [&] { return answer->done; })) return std::string();
  return std::move(answer->text);
}

}  // namespace kelvorn
