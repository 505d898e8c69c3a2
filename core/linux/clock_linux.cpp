#include "core/clock.h"

namespace kelvorn {

std::tm localTime(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

}  // namespace kelvorn
