// The decision over the user's port rules and baseline (core/port_rules.h):
// whether an event is written, and whether it is quiet. The same on every
// platform; the monitor applies it as it writes events.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "core/port_rules.h"

namespace kelvorn {

struct AlertRules {
  std::vector<PortRule> Rules;
  std::vector<KnownListener> Baseline;

  // The mode of a port and program: a rule naming the program beats one
  // that does not; without a rule, Notify.
  AlertMode modeFor(std::string_view proto, int port, std::string_view process) const;
  // Whether the listener is in the baseline; false while it is empty.
  bool known(std::string_view proto, int port, std::string_view process) const;
};

// What becomes of an event of kind about (proto, port, process): nullopt
// when it is not written at all, else whether it is quiet. quiet is what
// the event already is (a gone row the user ended through Kelvorn). With a
// baseline, a "new" event is quiet inside it and never quiet outside it,
// whatever the rule, unless the rule ignores the port.
std::optional<bool> alertOutcome(const AlertRules& rules, std::string_view kind,
                                 std::string_view proto, int port, std::string_view process,
                                 bool quiet = false);

}  // namespace kelvorn
