#include "scan/alert_rules.h"

#include "core/text.h"

namespace kelvorn {
namespace {

bool sameProgram(std::string_view a, std::string_view b) {
  return asciiLower(a) == asciiLower(b);
}

}  // namespace

AlertMode AlertRules::modeFor(std::string_view proto, int port, std::string_view process) const {
  std::optional<AlertMode> anyProgram;
  for (const PortRule& r : Rules) {
    if (r.Port != port || r.Proto != proto) continue;
    if (r.Process.empty()) {
      if (!anyProgram) anyProgram = r.Mode;
    } else if (sameProgram(r.Process, process)) {
      return r.Mode;
    }
  }
  return anyProgram.value_or(AlertMode::Notify);
}

bool AlertRules::known(std::string_view proto, int port, std::string_view process) const {
  for (const KnownListener& k : Baseline) {
    if (k.Port == port && k.Proto == proto &&
        (k.Process.empty() || sameProgram(k.Process, process)))
      return true;
  }
  return false;
}

std::optional<bool> alertOutcome(const AlertRules& rules, std::string_view kind,
                                 std::string_view proto, int port, std::string_view process,
                                 bool quiet) {
  // An event about no row (the first scan's count) has no port to rule on.
  if (port == 0) return quiet;
  const AlertMode mode = rules.modeFor(proto, port, process);
  if (mode == AlertMode::Ignore) return std::nullopt;
  if (kind == "new" && !rules.Baseline.empty()) return rules.known(proto, port, process);
  return quiet || mode == AlertMode::Quiet;
}

}  // namespace kelvorn
