#include "server/http/event_feed.h"

#include <algorithm>

#include "core/clock.h"

namespace kelvorn {

std::pair<std::uint64_t, std::shared_ptr<const std::string>> EventFeed::subscribe(Sink sink) {
  std::lock_guard lock(mu_);
  std::uint64_t id = nextId_++;
  sinks_.emplace_back(id, std::move(sink));
  everOpened_ = true;
  return {id, latest_};
}

void EventFeed::unsubscribe(std::uint64_t id) {
  std::lock_guard lock(mu_);
  auto it =
      std::find_if(sinks_.begin(), sinks_.end(), [id](const auto& s) { return s.first == id; });
  if (it == sinks_.end()) return;
  sinks_.erase(it);
  lastClose_ = unixSeconds();
}

void EventFeed::publish(std::string text) {
  auto shared = std::make_shared<const std::string>(std::move(text));
  // Under the lock, so that every stream sees the events in the order they
  // were published and a new stream's first event is never older than one
  // it is sent afterwards. A sink only queues.
  std::lock_guard lock(mu_);
  latest_ = shared;
  for (auto& [id, sink] : sinks_) sink(shared);
}

std::size_t EventFeed::open() const {
  std::lock_guard lock(mu_);
  return sinks_.size();
}

bool EventFeed::everOpened() const {
  std::lock_guard lock(mu_);
  return everOpened_;
}

std::int64_t EventFeed::lastClose() const {
  std::lock_guard lock(mu_);
  return lastClose_;
}

}  // namespace kelvorn
