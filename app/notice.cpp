#include "app/notice.h"

namespace kelvorn {

std::string portInUseText(int port) {
  return "port " + std::to_string(port) +
         " is in use by another program; start Kelvorn with -port N";
}

}  // namespace kelvorn
