#include "desktop/desktop_actions.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/text.h"

namespace kelvorn {
namespace {

std::string_view trimSpace(std::string_view s) {
  const char* ws = " \t\r\n\v\f";
  std::size_t b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  std::size_t e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

}  // namespace

std::string accessDeniedText(bool elevated) {
  return elevated ? kProtectedProcessText : kAccessDeniedText;
}

std::expected<void, std::string> taskkillOutcome(const std::expected<RunResult, std::string>& run,
                                                 const std::function<bool()>& terminateDenied,
                                                 bool elevated) {
  if (run && run->exitCode == 0) return {};
  if (run && terminateDenied()) return std::unexpected(accessDeniedText(elevated));
  std::string_view text = run ? trimSpace(run->output) : std::string_view();
  if (!text.empty()) return std::unexpected(std::string(text));
  if (!run) return std::unexpected(run.error());
  return std::unexpected("taskkill ended with exit status " + std::to_string(run->exitCode));
}

std::expected<void, std::string> killOutcome(std::int64_t pid, int err) {
  if (err == 0) return {};
  if (err == EPERM) return std::unexpected(std::string(kAccessDeniedText));
  if (err == ESRCH)
    return std::unexpected("no process with PID " + std::to_string(pid) + " is running");
  return std::unexpected("could not end process " + std::to_string(pid) + ": " +
                         std::strerror(err));
}

bool sameImage(const ProcessImage& now, const ProcessImage& scanned) {
  if (!scanned.path.empty()) return now.path == scanned.path;
  return now.name == scanned.name;
}

std::string reusedPidText(std::int64_t pid) {
  return "that process has already ended; PID " + std::to_string(pid) +
         " now belongs to another program";
}

std::expected<void, EndFailure> endProcess(std::int64_t pid, const ProcessImage& scanned,
                                           std::uint64_t scannedStart) {
  auto held = HeldProcess::open(pid);
  if (!held) return std::unexpected(EndFailure{held.error()});
  // The listed process ended and its number went to a newer one, which may
  // even run the same program.
  auto started = held->startTime();
  if (!started) return std::unexpected(EndFailure{started.error()});
  if (scannedStart != 0 && *started != scannedStart)
    return std::unexpected(EndFailure{reusedPidText(pid), true});
  auto now = held->image();
  if (!now) return std::unexpected(EndFailure{now.error()});
  // A process that ended since the scan may have passed its number on.
  if (!sameImage(*now, scanned)) {
    return std::unexpected(EndFailure{
        "process " + std::to_string(pid) + " has changed since the last scan; scan again", true});
  }
  auto result = held->end();
  if (!result) return std::unexpected(EndFailure{result.error()});
  return {};
}

bool isLocalAbsolutePath(std::string_view path, PathRules rules) {
  if (rules == PathRules::Linux) return path.starts_with('/');
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  return path.size() >= 3 && letter(path[0]) && path[1] == ':' && path[2] == '\\';
}

std::string explorerCommandLine(std::string_view explorer, std::string_view path, bool select) {
  std::string line = "\"";
  line += explorer;
  line += select ? "\" /select,\"" : "\" \"";
  line += path;
  line += '"';
  return line;
}

std::string fileUri(const std::string& absolutePath) {
  static const char* hex = "0123456789ABCDEF";
  std::string out = "file://";
  for (unsigned char c : absolutePath) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::expected<void, std::string> showInFolder(const std::string& path) {
  if (path.empty()) {
    return std::unexpected(
        std::string("no file location for this process (Windows hides it for protected services)"));
  }
  std::error_code ec;
  std::filesystem::path p = pathFromUtf8(path);
  auto st = std::filesystem::status(p, ec);
  if (ec || !std::filesystem::exists(st)) return std::unexpected("file not found: " + path);
  return showExisting(path, std::filesystem::is_directory(st));
}

}  // namespace kelvorn
