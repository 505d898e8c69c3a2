// Server-sent events for every open stream. The handler tree publishes; the
// transport subscribes each stream and delivers. Publishing never blocks on
// a slow client: a subscriber only queues the text.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace kelvorn {

class EventFeed {
 public:
  using Sink = std::function<void(std::shared_ptr<const std::string> text)>;

  // Subscribes a stream and returns its id together with the latest event
  // published, which the stream must send first: no event can fall between
  // the two.
  std::pair<std::uint64_t, std::shared_ptr<const std::string>> subscribe(Sink sink);
  void unsubscribe(std::uint64_t id);
  // Sends text to every stream and keeps it as the latest event.
  void publish(std::string text);

  // For the exit watch: streams open now, whether one was ever opened, and
  // when the last one closed (Unix seconds, 0 before any).
  std::size_t open() const;
  bool everOpened() const;
  std::int64_t lastClose() const;

 private:
  mutable std::mutex mu_;
  std::vector<std::pair<std::uint64_t, Sink>> sinks_;
  std::shared_ptr<const std::string> latest_;
  std::uint64_t nextId_ = 1;
  bool everOpened_ = false;
  std::int64_t lastClose_ = 0;
};

}  // namespace kelvorn
