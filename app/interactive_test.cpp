#include "app/interactive.h"

#include <gtest/gtest.h>

#include "desktop/browser.h"
#include "server/http/event_feed.h"

namespace kelvorn {
namespace {

// The exit rule at the edges of its limits. Times are whole Unix seconds
// relative to T, the last ping, or to the moment the last stream closed.
TEST(ExitRule, AHiddenWindowNeverEndsTheProgramWhileItsChromeOrAStreamLives) {
  const std::int64_t T = 1'700'000'000;
  enum Streams { Never, OpenNow, ClosedAgain };
  struct {
    const char* name;
    bool chromeRunning;
    Streams streams;
    std::int64_t sinceLastSign;  // now minus the later of last ping and last close
    bool gone;
  } cases[] = {
      {"no stream yet: 45 s since the ping is still in time", false, Never, 45, false},
      {"no stream yet: 46 s since the ping ends it", false, Never, 46, true},
      {"the window's Chrome runs: pings long gone", true, Never, 100000, false},
      {"a stream is open: pings long gone", false, OpenNow, 100000, false},
      {"both", true, OpenNow, 100000, false},
      {"stream closed 10 s ago: a reload may be under way", false, ClosedAgain, 10, false},
      {"stream closed 11 s ago: the page is gone", false, ClosedAgain, 11, true},
      {"stream closed long ago but Chrome still runs", true, ClosedAgain, 100000, false},
  };
  for (const auto& c : cases) {
    WindowClosed window;
    window.setProcessRunning(c.chromeRunning);
    EventFeed feed;
    std::int64_t lastPing = T;
    if (c.streams != Never) {
      auto [id, first] = feed.subscribe([](std::shared_ptr<const std::string>) {});
      if (c.streams == ClosedAgain) feed.unsubscribe(id);
    }
    // The later sign of life: the ping, or the stream's close if later.
    std::int64_t last = std::max(lastPing, feed.lastClose());
    EXPECT_EQ(c.gone, pageIsGone(window, feed, lastPing, last + c.sinceLastSign)) << c.name;
  }
}

TEST(ExitRule, APingAfterTheStreamClosedCountsFromThePing) {
  EventFeed feed;
  auto [id, first] = feed.subscribe([](std::shared_ptr<const std::string>) {});
  feed.unsubscribe(id);
  WindowClosed window;
  std::int64_t closedAt = feed.lastClose();
  std::int64_t ping = closedAt + 30;
  EXPECT_FALSE(pageIsGone(window, feed, ping, ping + 10));
  EXPECT_TRUE(pageIsGone(window, feed, ping, ping + 11));
}

}  // namespace
}  // namespace kelvorn
