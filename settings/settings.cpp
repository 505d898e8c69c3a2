#include "settings/settings.h"

#include <algorithm>
#include <variant>

#include "settings/rule_fields.h"

namespace kelvorn {

std::vector<JsonField> settingsFields(Settings& s) {
  return {{"theme", &s.Theme},
          {"refreshSec", &s.RefreshSec},
          {"hideSystem", &s.HideSystem},
          {"webOnly", &s.WebOnly},
          {"showUdp", &s.ShowUDP},
          {"alertSound", &s.AlertSound},
          {"lastLanHost", &s.LastLANHost},
          {"notify", &s.Notify}};
}

Json settingsJson(const Settings& s) {
  Settings copy = s;
  Json j = Json::object();
  for (const JsonField& f : settingsFields(copy))
    std::visit([&](const auto* value) { j[std::string(f.key)] = *value; }, f.target);
  j["rules"] = rulesJson(s.Rules);
  j["baseline"] = baselineJson(s.Baseline);
  return j;
}

std::vector<JsonField> SettingsDraft::fields() {
  auto f = settingsFields(set);
  f.push_back({"rules", &rules});
  f.push_back({"baseline", &baseline});
  return f;
}

std::expected<Settings, std::string> SettingsDraft::strict() && {
  auto r = rulesFromJson(rules);
  if (!r) return std::unexpected(r.error());
  auto b = baselineFromJson(baseline);
  if (!b) return std::unexpected(b.error());
  Settings out = std::move(set);
  out.Rules = std::move(*r);
  out.Baseline = std::move(*b);
  return out;
}

Settings SettingsDraft::lenient() && {
  Settings out = std::move(set);
  out.Rules = rulesFromJson(rules).value_or(std::vector<PortRule>{});
  out.Baseline = baselineFromJson(baseline).value_or(std::vector<KnownListener>{});
  return out;
}

std::int64_t boundedRefreshSec(std::int64_t refreshSec) {
  if (refreshSec == 0) return 0;
  return std::clamp(refreshSec, kMinRefreshSec, kMaxRefreshSec);
}

}  // namespace kelvorn
