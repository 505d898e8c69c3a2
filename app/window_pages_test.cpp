#include "app/window_pages.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/test_folder.h"

namespace kelvorn {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A page that holds the key goes as soon as a keyed request follows it (a
// window loaded it), or a minute after it was first seen; other files stay.
TEST(WindowPages, APageGoesOnceAKeyedRequestFollowsItOrAfterAMinute) {
  testing::TempFolder folder("window-pages");
  std::atomic<std::uint64_t> keyed{5};
  WindowPageWatch watch(folder.path, keyed);
  const auto t0 = std::chrono::steady_clock::now();
  auto put = [&](const char* name) { std::ofstream(folder.path / name) << "page"; };
  put("window-10-0.html");
  put("settings.json");
  watch.tick(t0);
  EXPECT_TRUE(fs::exists(folder.path / "window-10-0.html")) << "nothing loaded it yet";
  watch.tick(t0 + 30s);
  EXPECT_TRUE(fs::exists(folder.path / "window-10-0.html"));
  ++keyed;
  watch.tick(t0 + 31s);
  EXPECT_FALSE(fs::exists(folder.path / "window-10-0.html")) << "loaded: gone";

  put("window-11-0.html");  // never loaded
  watch.tick(t0 + 40s);
  watch.tick(t0 + 40s + WindowPageWatch::kLongest - 1s);
  EXPECT_TRUE(fs::exists(folder.path / "window-11-0.html"));
  watch.tick(t0 + 40s + WindowPageWatch::kLongest);
  EXPECT_FALSE(fs::exists(folder.path / "window-11-0.html")) << "a minute on: gone";

  put("window-12-0.html");
  watch.removeAll();
  EXPECT_FALSE(fs::exists(folder.path / "window-12-0.html"));
  EXPECT_TRUE(fs::exists(folder.path / "settings.json"));
}

}  // namespace
}  // namespace kelvorn
