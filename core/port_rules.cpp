#include "core/port_rules.h"

namespace kelvorn {

std::optional<AlertMode> alertModeFromText(std::string_view text) {
  if (text == "notify") return AlertMode::Notify;
  if (text == "quiet") return AlertMode::Quiet;
  if (text == "ignore") return AlertMode::Ignore;
  return std::nullopt;
}

const char* alertModeText(AlertMode mode) {
  switch (mode) {
    case AlertMode::Quiet:
      return "quiet";
    case AlertMode::Ignore:
      return "ignore";
    default:
      return "notify";
  }
}

}  // namespace kelvorn
