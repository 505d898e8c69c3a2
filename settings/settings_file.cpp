#include "settings/settings_file.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string_view>
#include <system_error>

#include "core/files.h"
#include "core/text.h"

namespace kelvorn {
namespace {

constexpr const char* kFileName = "settings.json";

constexpr std::string_view kTempPrefix = ".settings-";
constexpr std::string_view kTempSuffix = ".tmp";
constexpr std::size_t kTempDigits = 8;

std::string tempName() {
  std::random_device rd;
  char buf[32];
  std::snprintf(buf, sizeof buf, ".settings-%08x.tmp", static_cast<unsigned>(rd()));
  return buf;
}

// Whether name is one tempName could have made.
bool isTempName(std::string_view name) {
  if (name.size() != kTempPrefix.size() + kTempDigits + kTempSuffix.size() ||
      !name.starts_with(kTempPrefix) || !name.ends_with(kTempSuffix))
    return false;
  std::string_view digits = name.substr(kTempPrefix.size(), kTempDigits);
  return std::all_of(digits.begin(), digits.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

constexpr const char* kKeptAsideName = "settings.json.bad";

// Why text is no settings record, or "" when it is one (keys of the wrong
// type included).
std::string whyNotARecord(std::string_view text, SettingsDraft& loaded) {
  if (text.size() > kSettingsFileLimit) return "larger than 8 MiB";
  auto fields = loaded.fields();
  DecodeResult r = decodeFields(text, false, fields);
  if (r.kind == DecodeResult::Syntax) return r.error;
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos || text[first] != '{') return "not a JSON object";
  // The first value was an object; anything but white space after it is
  // not part of one record.
  if (!Json::accept(text)) return "text after the settings record";
  return {};
}

}  // namespace

void removeStaleSettingsTemps(const std::string& dataDir, std::filesystem::file_time_type now) {
  namespace fs = std::filesystem;
  constexpr auto kSavingLimit = std::chrono::minutes(1);
  std::error_code ec;
  for (fs::directory_iterator it(pathFromUtf8(dataDir), ec), end; !ec && it != end;
       it.increment(ec)) {
    std::error_code fileEc;
    if (!isTempName(pathToUtf8(it->path().filename())) ||
        !fs::is_regular_file(it->symlink_status(fileEc)))
      continue;
    auto written = fs::last_write_time(it->path(), fileEc);
    if (!fileEc && now - written > kSavingLimit) fs::remove(it->path(), fileEc);
  }
}

LoadedSettings readSettingsFile(const std::string& dataDir) {
  removeStaleSettingsTemps(dataDir, std::filesystem::file_time_type::clock::now());
  LoadedSettings out;
  const std::filesystem::path path = pathFromUtf8(dataDir) / kFileName;
  // A symbolic link in place of the file is not followed: another account
  // that could write the folder must not choose what is read as settings.
  auto text = readWholeFile(path, Links::Refuse);
  std::string reason;
  SettingsDraft loaded;
  if (!text) {
    if (text.error() == ENOENT) return out;
    reason = errorText(std::error_code(text.error(), std::generic_category()));
  } else {
    reason = whyNotARecord(*text, loaded);
  }
  if (!reason.empty()) {
    out.problem = std::string(kFileName) + " could not be read (" + reason + "); ";
    const std::error_code kept =
        replaceFile(path, pathFromUtf8(dataDir) / kKeptAsideName);
    out.problem += kept ? "it could not be kept as " + std::string(kKeptAsideName) + " (" +
                              errorText(kept) + ")"
                        : "kept as " + std::string(kKeptAsideName);
    return out;
  }
  out.settings = std::move(loaded).lenient();
  out.settings.RefreshSec = std::min(out.settings.RefreshSec, kMaxRefreshSec);
  return out;
}

std::expected<void, std::string> writeSettingsFile(const std::string& dataDir, const Settings& set) {
  // Written beside the old file and renamed over it, so a crash or a full
  // disk part-way through never leaves a truncated settings.json behind.
  std::filesystem::path dir = pathFromUtf8(dataDir);
  std::filesystem::path target = dir / kFileName;
  std::filesystem::path temp = dir / tempName();
  std::string where = pathToUtf8(target);
  std::string text = dumpJson(settingsJson(set), 2);

  auto saved = writeFileAtomically(
      target, text,
      AtomicWrite{
          .temp = temp, .access = FileAccess::Shared, .durable = true, .reclaimTemp = false});
  if (saved) return {};
  const FileFailure& failure = saved.error();
  const char* step = failure.step == FileFailure::Create  ? "open "
                     : failure.step == FileFailure::Write ? "write "
                                                          : "rename ";
  return std::unexpected(step + where + ": " + errorText(failure.error));
}

}  // namespace kelvorn
