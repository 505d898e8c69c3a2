// What the user asked to hear about: per-port rules (notify, quiet, ignore)
// and the baseline of listeners already known. Plain data and one decision,
// the same on every platform; the monitor applies it as it writes events.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvorn {

enum class AlertMode { Notify, Quiet, Ignore };

// "notify", "quiet" or "ignore"; nullopt for any other word.
std::optional<AlertMode> alertModeFromText(std::string_view text);
const char* alertModeText(AlertMode mode);

// A rule for one protocol and port, narrowed to one program when Process is
// not empty (compared without regard to letter case).
struct PortRule {
  std::string Proto;  // "TCP" or "UDP"
  int Port = 0;
  AlertMode Mode = AlertMode::Notify;
  std::string Process;
  bool operator==(const PortRule&) const = default;
};

// A listener the user marked as known: protocol, port and program name,
// never the process ID, which changes at every restart. An empty Process
// stands for any program, as in a rule.
struct KnownListener {
  std::string Proto;
  int Port = 0;
  std::string Process;
  bool operator==(const KnownListener&) const = default;
};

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
