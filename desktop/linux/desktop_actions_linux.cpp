// Ending a process and showing a file, the Linux way: SIGKILL through the
// held process descriptor, and the desktop's file manager.
#include <filesystem>
#include <system_error>

#include "core/text.h"
#include "desktop/desktop_actions.h"
#include "desktop/launch.h"

namespace kelvorn {
namespace {

// Starts the file manager and does not wait for it.
std::expected<void, std::string> startDetached(const std::string& program,
                                               const std::vector<std::string>& args) {
  auto child = startProgram(program, args);
  if (!child) return std::unexpected(child.error());
  return {};
}

// The desktop's file manager selects a file through the FileManager1
// interface on the session bus; gdbus or dbus-send deliver the call. Waits
// for the reply (bounded), so a desktop without the service falls back to
// opening the folder.
bool showItemOverDBus(const std::string& uri) {
  std::string gdbus = findOnPath("gdbus");
  if (!gdbus.empty()) {
    auto run = runCaptured(
        gdbus, {"call", "--session", "--timeout", "5", "--dest", "org.freedesktop.FileManager1",
                "--object-path", "/org/freedesktop/FileManager1", "--method",
                "org.freedesktop.FileManager1.ShowItems", "['" + uri + "']", ""});
    if (run && run->exitCode == 0) return true;
  }
  std::string dbusSend = findOnPath("dbus-send");
  if (!dbusSend.empty()) {
    auto run = runCaptured(
        dbusSend, {"--session", "--print-reply", "--reply-timeout=5000",
                   "--dest=org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                   "org.freedesktop.FileManager1.ShowItems", "array:string:" + uri, "string:"});
    if (run && run->exitCode == 0) return true;
  }
  return false;
}

std::expected<void, std::string> openFolder(const std::string& dir) {
  std::string xdgOpen = findOnPath("xdg-open");
  if (xdgOpen.empty()) {
    return std::unexpected(std::string("could not start \"xdg-open\": program not found"));
  }
  return startDetached(xdgOpen, {dir});
}

}  // namespace

const PathRules kNativePaths = PathRules::Linux;

std::expected<void, std::string> showExisting(const std::string& path, bool isFolder) {
  // Absolute, so that a name beginning with a dash can never be read as an
  // option by the file manager.
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(pathFromUtf8(path), ec);
  if (ec) return std::unexpected("file not found: " + path);
  if (isFolder) return openFolder(pathToUtf8(abs));
  if (showItemOverDBus(fileUri(pathToUtf8(abs)))) return {};
  return openFolder(pathToUtf8(abs.parent_path()));
}

}  // namespace kelvorn
