// The System rule: which rows belong to the operating system itself, so the
// page can hide them and their coming and going stays silent.
#pragma once

#include <cstdint>
#include <string>

#include "core/platform.h"

namespace kelvorn {

// The Windows system programs, and with windowsIds process 0 and 4. On
// Linux an owner that could not be read (ID 0) is another account's
// program, no system row.
bool isSystemProcess(std::int64_t pid, const std::string& process,
                     bool windowsIds = kWindowsProcessIds);

}  // namespace kelvorn
