#include "core/platform.h"

namespace kelvorn {

const char* osName() {
  return "linux";
}

bool underWine() {
  return false;
}

}  // namespace kelvorn
