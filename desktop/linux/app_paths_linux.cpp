#include "desktop/app_paths.h"

namespace kelvorn {

std::vector<std::string> registeredProgramPaths(std::string_view) {
  return {};
}

}  // namespace kelvorn
