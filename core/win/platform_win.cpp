#include "core/platform.h"

namespace kelvorn {

const char* osName() {
  return "windows";
}

}  // namespace kelvorn
