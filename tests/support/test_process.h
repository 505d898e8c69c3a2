// Test helper: the process ID of the test itself, which the contract tests
// look for among the owners the system reports.
#pragma once

#include <cstdint>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace kelvorn::testing {

inline std::uint32_t testProcessId() {
#ifdef _WIN32
  return static_cast<std::uint32_t>(GetCurrentProcessId());
#else
  return static_cast<std::uint32_t>(getpid());
#endif
}

}  // namespace kelvorn::testing
