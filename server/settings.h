// The user's preferences: the record, its one table of fields, and the
// /api/settings endpoint.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/json.h"
#include "scan/alert_rules.h"
#include "server/body_fields.h"
#include "server/http.h"

namespace kelvorn {

struct App;

// The refresh interval's bounds: a POST stores at least kMinRefreshSec (0
// turns refreshing off) and at most kMaxRefreshSec; a larger value in the
// file is used as kMaxRefreshSec.
inline constexpr std::int64_t kMinRefreshSec = 3;
inline constexpr std::int64_t kMaxRefreshSec = 3600;

// The user's preferences, in the order of the settings file and replies.
struct Settings {
  std::string Theme = "dark";
  std::int64_t RefreshSec = 10;
  bool HideSystem = true;
  bool WebOnly = false;
  bool ShowUDP = false;
  bool AlertSound = true;
  std::string LastLANHost;
  bool Notify = false;
  // Written after the fields below, as lists ([] when empty).
  std::vector<PortRule> Rules;
  std::vector<KnownListener> Baseline;

  // Every field empty, 0 or false: the record a POST is decoded into.
  static Settings zero() { return {"", 0, false, false, false, false, "", false, {}, {}}; }
};

// The record's plain fields, in the order of the settings file and of
// replies, before "rules" and "baseline": what a POST and the file are
// decoded into, and what both are written from.
inline std::vector<BodyField> settingsFields(Settings& s) {
  return {{"theme", &s.Theme},
          {"refreshSec", &s.RefreshSec},
          {"hideSystem", &s.HideSystem},
          {"webOnly", &s.WebOnly},
          {"showUdp", &s.ShowUDP},
          {"alertSound", &s.AlertSound},
          {"lastLanHost", &s.LastLANHost},
          {"notify", &s.Notify}};
}

// Removes the temporary files of settings writes that never finished (a
// crash between creating one and renaming it over settings.json): those in
// dataDir named like the writer's, last written more than a minute before
// now. A younger one may belong to another copy of Kelvorn, on another
// port, that is saving right now.
void removeStaleSettingsTemps(const std::string& dataDir, std::filesystem::file_time_type now);

// The record as JSON, keys in that order.
Json settingsJson(const Settings& s);

// The rules and baseline of the record, as the monitor applies them.
AlertRules alertRulesOf(const Settings& s);

// GET and every other method read the settings; POST replaces them.
void handleSettings(App& app, const Request& req, Response& res);

}  // namespace kelvorn
