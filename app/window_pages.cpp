#include "app/window_pages.h"

#include <system_error>
#include <utility>
#include <vector>

#include "core/text.h"
#include "desktop/browser.h"

namespace kelvorn {

namespace fs = std::filesystem;

WindowPageWatch::WindowPageWatch(fs::path folder, const std::atomic<std::uint64_t>& keyed)
    : folder_(std::move(folder)), keyed_(keyed) {}

void WindowPageWatch::tick(std::chrono::steady_clock::time_point now) {
  const std::uint64_t keyed = keyed_.load();
  std::map<std::string, Seen> still;
  std::error_code ec;
  for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = pathToUtf8(it->path().filename());
    if (!isWindowPage(name)) continue;
    auto was = seen_.find(name);
    const Seen first = was == seen_.end() ? Seen{keyed, now} : was->second;
    if (keyed > first.keyed || now - first.at >= kLongest) {
      std::error_code gone;
      fs::remove(it->path(), gone);
      continue;
    }
    still.emplace(name, first);
  }
  seen_ = std::move(still);
}

void WindowPageWatch::removeAll() {
  std::error_code ec;
  std::vector<fs::path> pages;
  for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec))
    if (isWindowPage(pathToUtf8(it->path().filename()))) pages.push_back(it->path());
  for (const auto& p : pages) fs::remove(p, ec);
  seen_.clear();
}

}  // namespace kelvorn
