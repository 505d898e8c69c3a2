// Showing a file, the Windows way: Explorer.
#include "desktop/desktop_actions.h"
#include "desktop/launch.h"
#include "desktop/win/launch_win.h"

namespace kelvorn {

const PathRules kNativePaths = PathRules::Windows;

std::expected<void, std::string> showExisting(const std::string& path, bool isFolder) {
  std::string explorer = windowsFolderProgram("explorer.exe");
  auto child = startWithCommandLine(explorer, explorerCommandLine(explorer, path, !isFolder));
  if (!child) return std::unexpected(child.error());
  return {};
}

}  // namespace kelvorn
