#include "core/clock.h"

namespace kelvorn {

std::tm localTime(std::time_t t) {
  std::tm tm{};
  localtime_s(&tm, &t);
  return tm;
}

}  // namespace kelvorn
