// The browser on Linux: Chrome or Chromium on PATH, xdg-open for links.
#include <filesystem>

#include "core/folders.h"
#include "core/text.h"
#include "desktop/browser.h"
#include "desktop/launch.h"

namespace kelvorn {

std::vector<std::string> chromeCandidates() {
  std::vector<std::string> out;
  for (const char* name :
       {"google-chrome", "google-chrome-stable", "chromium", "chromium-browser"}) {
    std::string found = findOnPath(name);
    if (!found.empty()) out.push_back(found);
  }
  return out;
}

std::string userDataFolder() {
  std::string xdg = getEnv("XDG_DATA_HOME");
  if (!xdg.empty() && xdg.front() == '/') return xdg;
  std::string home = homeFolder();
  if (home.empty() || home.front() != '/') home = "/";
  return pathToUtf8(std::filesystem::path(home) / ".local" / "share");
}

std::expected<void, std::string> openDefaultBrowser(const std::string& url) {
  std::string xdgOpen = findOnPath("xdg-open");
  if (xdgOpen.empty())
    return std::unexpected(std::string("could not start \"xdg-open\": program not found"));
  auto child = startProgram(xdgOpen, {url});
  if (!child) return std::unexpected(child.error());
  return {};
}

}  // namespace kelvorn
