// The wall clock as the program's records and time-outs count it.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>

namespace kelvorn {

// Whole seconds since 1970-01-01 00:00 UTC, now.
inline std::int64_t unixSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The calendar time of t in the computer's time zone.
std::tm localTime(std::time_t t);

}  // namespace kelvorn
