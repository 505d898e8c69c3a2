#include <cstdlib>

#include "core/text.h"

namespace kelvorn {

std::string getEnv(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

}  // namespace kelvorn
