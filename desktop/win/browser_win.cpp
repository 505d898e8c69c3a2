// The browser on Windows: Chrome where its installer says it is, or in the
// usual folders; the shell for links.
#include <algorithm>

#include "core/folders.h"
#include "core/text.h"
#include "desktop/app_paths.h"
#include "desktop/browser.h"
#include "desktop/launch.h"
#include "desktop/win/launch_win.h"

namespace kelvorn {

std::vector<std::string> chromeCandidates() {
  // Chrome may live anywhere the user chose; where it says it lives comes
  // first.
  std::vector<std::string> out = registeredProgramPaths("chrome.exe");
  for (const char* var : {"ProgramFiles", "ProgramFiles(x86)", "LOCALAPPDATA"}) {
    std::string base = getEnv(var);
    if (base.empty()) continue;
    std::string path =
        pathToUtf8(pathFromUtf8(base) / "Google" / "Chrome" / "Application" / "chrome.exe");
    if (std::find(out.begin(), out.end(), path) == out.end()) out.push_back(path);
  }
  return out;
}

std::string userDataFolder() {
  return {};
}

std::expected<void, std::string> openDefaultBrowser(const std::string& url) {
  return shellOpen(url);
}

}  // namespace kelvorn
