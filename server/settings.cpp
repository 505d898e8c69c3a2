// The settings record: loading at start, saving after every change, and the
// /api/settings endpoint.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string_view>
#include <variant>

#include "core/files.h"
#include "core/text.h"
#include "server/app.h"
#include "server/body_fields.h"
#include "server/reply.h"
#include "server/rule_fields.h"
#include "server/settings.h"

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

// The record as a POST or the file decodes it: the two lists stay JSON
// until their items have been checked.
struct Decoded {
  Settings set;
  Json rules = Json::array();
  Json baseline = Json::array();

  std::vector<BodyField> fields() {
    auto f = settingsFields(set);
    f.push_back({"rules", &rules});
    f.push_back({"baseline", &baseline});
    return f;
  }
};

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

Json settingsJson(const Settings& s) {
  Settings copy = s;
  Json j = Json::object();
  for (const BodyField& f : settingsFields(copy))
    std::visit([&](const auto* value) { j[std::string(f.key)] = *value; }, f.target);
  j["rules"] = rulesJson(s.Rules);
  j["baseline"] = baselineJson(s.Baseline);
  return j;
}

AlertRules alertRulesOf(const Settings& s) {
  return {s.Rules, s.Baseline};
}

void App::loadSettings() {
  removeStaleSettingsTemps(dataDir, std::filesystem::file_time_type::clock::now());
  set = Settings{};
  // A symbolic link in place of the file is not followed: another account
  // that could write the folder must not choose what is read as settings.
  auto text = readWholeFile(pathFromUtf8(dataDir) / kFileName, Links::Refuse);
  if (!text) return;
  // Wrong-typed keys keep their defaults while the others apply; a file
  // that is not one JSON value (trailing junk included) applies nothing.
  if (!Json::accept(*text)) return;
  Decoded loaded;
  auto fields = loaded.fields();
  DecodeResult r = decodeFields(*text, false, fields);
  if (r.kind != DecodeResult::Syntax) {
    set = std::move(loaded.set);
    // A list with one wrong item is left out whole, as a key of the wrong
    // type is: half a list of rules would notify what the user silenced.
    set.Rules = rulesFromJson(loaded.rules).value_or(std::vector<PortRule>{});
    set.Baseline = baselineFromJson(loaded.baseline).value_or(std::vector<KnownListener>{});
  }
  set.RefreshSec = std::min(set.RefreshSec, kMaxRefreshSec);
}

std::expected<void, std::string> App::saveSettings() {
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

void handleSettings(App& app, const Request& req, Response& res) {
  std::lock_guard lock(app.smu);
  if (req.method == "POST") {
    Decoded decoded{Settings::zero()};
    auto fields = decoded.fields();
    if (auto r = readBody(req, fields); !r) return fail(res, r.error());
    auto rules = rulesFromJson(decoded.rules);
    if (!rules) return fail(res, rules.error());
    auto baseline = baselineFromJson(decoded.baseline);
    if (!baseline) return fail(res, baseline.error());
    Settings next = std::move(decoded.set);
    next.Rules = std::move(*rules);
    next.Baseline = std::move(*baseline);
    if (next.RefreshSec != 0)
      next.RefreshSec = std::clamp(next.RefreshSec, kMinRefreshSec, kMaxRefreshSec);
    app.set = std::move(next);
    app.settingsChanged.notify_all();
    // The new record is in effect even when the file cannot be written.
    if (auto r = app.saveSettings(); !r) return fail(res, r.error());
  }
  writeJSON(res, settingsJson(app.set));
}

}  // namespace kelvorn
