// The user's preferences: the record, its bounds and its one table of
// fields, which the settings file, a POST and every reply share.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "core/json_fields.h"
#include "core/port_rules.h"

namespace kelvorn {

// The refresh interval's bounds: a POST stores at least kMinRefreshSec (0
// turns refreshing off) and at most kMaxRefreshSec; a larger value in the
// file is used as kMaxRefreshSec.
inline constexpr std::int64_t kMinRefreshSec = 3;
inline constexpr std::int64_t kMaxRefreshSec = 3600;

// The user's preferences, in the order of the settings file and replies.
// The defaults below are the only ones: the page reads them from
// GET /api/settings.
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
// replies, before "rules" and "baseline".
std::vector<JsonField> settingsFields(Settings& s);

// The record as JSON, keys in that order.
Json settingsJson(const Settings& s);

// The record as a POST or the file decodes it: the two lists stay JSON
// until their items have been checked.
struct SettingsDraft {
  Settings set;
  Json rules = Json::array();
  Json baseline = Json::array();

  // The plain fields, then "rules" and "baseline".
  std::vector<JsonField> fields();
  // The record with both lists checked strictly: the error names the first
  // wrong item (rulesFromJson, baselineFromJson).
  std::expected<Settings, std::string> strict() &&;
  // The record with a list that holds a wrong item left out whole, as a key
  // of the wrong type is: half a list of rules would notify what the user
  // silenced.
  Settings lenient() &&;
};

// The interval a record may keep: 0 stays (refreshing off), anything else
// is brought within the bounds.
std::int64_t boundedRefreshSec(std::int64_t refreshSec);

}  // namespace kelvorn
