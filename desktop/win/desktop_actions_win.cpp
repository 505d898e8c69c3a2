// Ending a process and showing a file, the Windows way: taskkill while the
// process is held, and Explorer.
#include "desktop/desktop_actions.h"
#include "desktop/launch.h"
#include "desktop/win/launch_win.h"

namespace kelvorn {

const PathRules kNativePaths = PathRules::Windows;

std::expected<void, std::string> endHeldProcess(HeldProcess& held, std::int64_t pid) {
  // Asked while the process is still held, so the ID still names it.
  return taskkillOutcome(
      runCaptured(systemProgram("taskkill.exe"), {"/PID", std::to_string(pid), "/F"}),
      [&held] { return held.terminateDenied(); });
}

std::expected<void, std::string> showExisting(const std::string& path, bool isFolder) {
  std::string explorer = windowsFolderProgram("explorer.exe");
  auto child = startWithCommandLine(explorer, explorerCommandLine(explorer, path, !isFolder));
  if (!child) return std::unexpected(child.error());
  return {};
}

}  // namespace kelvorn
