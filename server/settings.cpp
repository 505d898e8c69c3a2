// The settings record: loading at start, saving after every change, and the
// /api/settings endpoint.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "core/files.h"
#include "core/text.h"
#include "server/app.h"
#include "server/endpoints.h"
#include "server/reply.h"

namespace kelvorn {
namespace {

constexpr const char* kFileName = "settings.json";

std::vector<BodyField> fieldsOf(Settings& s) {
  return {{"theme", &s.Theme},
          {"refreshSec", &s.RefreshSec},
          {"hideSystem", &s.HideSystem},
          {"webOnly", &s.WebOnly},
          {"showUdp", &s.ShowUDP},
          {"alertSound", &s.AlertSound},
          {"lastLanHost", &s.LastLANHost}};
}

Json toJson(const Settings& s) {
  Json j = Json::object();
  j["theme"] = s.Theme;
  j["refreshSec"] = s.RefreshSec;
  j["hideSystem"] = s.HideSystem;
  j["webOnly"] = s.WebOnly;
  j["showUdp"] = s.ShowUDP;
  j["alertSound"] = s.AlertSound;
  j["lastLanHost"] = s.LastLANHost;
  return j;
}

std::string tempName() {
  std::random_device rd;
  char buf[32];
  std::snprintf(buf, sizeof buf, ".settings-%08x.tmp", static_cast<unsigned>(rd()));
  return buf;
}

}  // namespace

void App::loadSettings() {
  set = Settings{};
  std::ifstream in(pathFromUtf8(dataDir) / kFileName, std::ios::binary);
  if (!in) return;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return;
  // Wrong-typed keys keep their defaults while the others apply; a file
  // that is not one JSON value (trailing junk included) applies nothing.
  if (!Json::accept(text.str())) return;
  Settings loaded;
  auto fields = fieldsOf(loaded);
  DecodeResult r = decodeFields(text.str(), false, fields);
  if (r.kind != DecodeResult::Syntax) set = std::move(loaded);
}

std::expected<void, std::string> App::saveSettings() {
  // Written beside the old file and renamed over it, so a crash or a full
  // disk part-way through never leaves a truncated settings.json behind.
  std::filesystem::path dir = pathFromUtf8(dataDir);
  std::filesystem::path target = dir / kFileName;
  std::filesystem::path temp = dir / tempName();
  std::string where = pathToUtf8(target);
  std::string text = dumpJson(toJson(set), 2);

  auto saved = writeFileAtomically(
      target, text,
      AtomicWrite{
          .temp = temp, .access = FileAccess::Shared, .durable = true, .reclaimTemp = false});
  if (saved) return {};
  const FileFailure& failure = saved.error();
  const char* step = failure.step == FileFailure::Create  ? "open "
                     : failure.step == FileFailure::Write ? "write "
                                                          : "rename ";
  return std::unexpected(step + where + ": " + failure.error.message());
}

void handleSettings(App& app, const Request& req, Response& res) {
  std::lock_guard lock(app.smu);
  if (req.method == "POST") {
    Settings next = Settings::zero();
    auto fields = fieldsOf(next);
    if (auto r = readBody(req, fields); !r) return fail(res, r.error());
    if (next.RefreshSec != 0 && next.RefreshSec < 3) next.RefreshSec = 3;
    app.set = std::move(next);
    // The new record is in effect even when the file cannot be written.
    if (auto r = app.saveSettings(); !r) return fail(res, r.error());
  }
  writeJSON(res, toJson(app.set));
}

}  // namespace kelvorn
