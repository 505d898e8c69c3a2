#include "desktop/app_paths.h"

#include "desktop/desktop_actions.h"

namespace kelvorn {

std::string registeredProgramPath(std::string_view value) {
  const char* blanks = " \t\r\n";
  std::size_t b = value.find_first_not_of(blanks);
  if (b == std::string_view::npos) return {};
  value = value.substr(b, value.find_last_not_of(blanks) - b + 1);
  if (value.starts_with('"')) {
    std::size_t close = value.find('"', 1);
    if (close == std::string_view::npos) return {};
    value = value.substr(1, close - 1);
  }
  if (!isLocalAbsolutePath(value, PathRules::Windows)) return {};
  return std::string(value);
}

}  // namespace kelvorn
