#include "core/platform.h"

namespace kelvorn {

const char* osName() {
  return "linux";
}

}  // namespace kelvorn
