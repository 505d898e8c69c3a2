// Acting on the desktop for the page: ending a process and showing a file or
// folder in the file manager.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>

#include "desktop/launch.h"
#include "desktop/process.h"

namespace kelvorn {

inline constexpr const char* kAccessDeniedText =
    "Windows denied access. Run Kelvorn as administrator to end this process";
inline constexpr const char* kProtectedProcessText =
    "Windows denied access even to an administrator: this process is protected";

// What the page shows when Windows refused to let a process be ended: an
// elevated Kelvorn already has an administrator's rights, so the process is
// a protected one; any other is told to run as administrator.
std::string accessDeniedText(bool elevated);

// Why a process was not ended; refused means nothing was tried because the
// process is no longer the one the scan saw.
struct EndFailure {
  std::string text;
  bool refused = false;
};

// Ends one process by force (not its children) and returns once that is
// done, but only while it is still the process the scan saw: the process is
// opened first, its start time compared with scannedStart (skipped when the
// scan could not read one, 0), its image (the path, or the name where the
// scan knew no path) compared with scanned, and it stays held until it has
// been ended (HeldProcess::end).
std::expected<void, EndFailure> endProcess(std::int64_t pid, const ProcessImage& scanned,
                                           std::uint64_t scannedStart);

// The refusal when the process ID now belongs to a process that started
// after the scan.
std::string reusedPidText(std::int64_t pid);

// Whether the image read now is the one the scan saw.
bool sameImage(const ProcessImage& now, const ProcessImage& scanned);

// Which rules decide whether a path is a local absolute one.
enum class PathRules { Windows, Linux };
// The rules of this platform.
extern const PathRules kNativePaths;

// A path on a local disk, written in full: on Windows a drive letter, a
// colon and a backslash (never a UNC or device path such as \\server\share,
// \\?\ or \\.\); on Linux a path beginning with "/".
bool isLocalAbsolutePath(std::string_view path, PathRules rules = kNativePaths);

// Turns a taskkill run into the action's result: exit code 0 is success.
// When taskkill ran and failed, the system, not taskkill's text (which is
// in the user's language), says whether access was refused: terminateDenied
// is asked then, and only then, and a refusal becomes accessDeniedText of
// elevated. Otherwise the captured output is shown as it is, trimmed, and
// without output the run's own error.
std::expected<void, std::string> taskkillOutcome(const std::expected<RunResult, std::string>& run,
                                                 const std::function<bool()>& terminateDenied,
                                                 bool elevated);

// The Linux stand-in's outcome for kill()'s errno (0 for success).
std::expected<void, std::string> killOutcome(std::int64_t pid, int err);

// Opens a folder, or the folder of a file with the file selected. Returns as
// soon as the file manager has been started.
std::expected<void, std::string> showInFolder(const std::string& path);

// Explorer's command line that shows path: the folder itself, or with
// select the folder that holds the file, with the file selected. Explorer
// splits its command line at commas as well as at blanks, so a path such
// as C:\tools\a,b\srv.exe would open another place, and a crafted one
// could add switches of its own; the path is therefore always in double
// quotes (a Windows path never holds one).
std::string explorerCommandLine(std::string_view explorer, std::string_view path, bool select);

// A file: URI for an absolute path, every byte outside the unreserved set
// and "/" percent-encoded (so it can travel inside D-Bus argument syntax
// without any further quoting).
std::string fileUri(const std::string& absolutePath);

// Platform side: shows an existing file or folder (path) in the file
// manager: Explorer selects a file or opens a folder; on Linux the
// desktop's file manager selects a file over D-Bus, else its folder opens.
std::expected<void, std::string> showExisting(const std::string& path, bool isFolder);

}  // namespace kelvorn
