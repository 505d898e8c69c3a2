// The window's pages in the data folder (desktop/browser.h writeWindowPage):
// each sends a window to the keyed address and holds the key, so none stays
// longer than it takes a window to load it. Pages of a second start, which
// ends at once, are left for the running copy to remove.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace kelvorn {

class WindowPageWatch {
 public:
  // keyed counts the requests that carried the key: one that comes after a
  // page was first seen says that a window has loaded it.
  WindowPageWatch(std::filesystem::path folder, const std::atomic<std::uint64_t>& keyed);

  // Looks at the folder once: a page is removed once a keyed request came
  // after it was first seen, or kLongest after that at the latest.
  void tick(std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

  // Removes every page in the folder.
  void removeAll();

  static constexpr std::chrono::seconds kLongest{60};

 private:
  struct Seen {
    std::uint64_t keyed;
    std::chrono::steady_clock::time_point at;
  };
  std::filesystem::path folder_;
  const std::atomic<std::uint64_t>& keyed_;
  std::map<std::string, Seen> seen_;
};

}  // namespace kelvorn
