// What the user asked to hear about, as plain records: per-port rules
// (notify, quiet, ignore) and the baseline of listeners already known. The
// settings keep them; the monitor decides with them (scan/alert_rules.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>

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

}  // namespace kelvorn
