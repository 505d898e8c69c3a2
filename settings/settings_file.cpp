#include "settings/settings_file.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string_view>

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

// Text beyond what a POST may carry is not taken for a value of its own:
// a file is read as a body of that size would be.
constexpr std::size_t kFileLimit = 1 << 20;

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

Settings readSettingsFile(const std::string& dataDir) {
  removeStaleSettingsTemps(dataDir, std::filesystem::file_time_type::clock::now());
  Settings set;
  // A symbolic link in place of the file is not followed: another account
  // that could write the folder must not choose what is read as settings.
  auto text = readWholeFile(pathFromUtf8(dataDir) / kFileName, Links::Refuse);
  if (!text) return set;
  // Wrong-typed keys keep their defaults while the others apply; a file
  // that is not one JSON value (trailing junk included) applies nothing.
  if (!Json::accept(*text)) return set;
  std::string_view kept = *text;
  const bool cut = kept.size() > kFileLimit;
  if (cut) kept = kept.substr(0, kFileLimit);
  SettingsDraft loaded;
  auto fields = loaded.fields();
  DecodeResult r = decodeFields(kept, cut, fields);
  if (r.kind == DecodeResult::None || r.kind == DecodeResult::Type) set = std::move(loaded).lenient();
  set.RefreshSec = std::min(set.RefreshSec, kMaxRefreshSec);
  return set;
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
