// The start time of a process through a handle already open, for the
// Windows code that holds one.
#pragma once

#include <cstdint>

namespace kelvorn {

// The start time of the process behind a handle that has the limited query
// right (a HANDLE), as processStartTime reads it; 0 when it cannot be read.
std::uint64_t handleStartTime(void* process);

}  // namespace kelvorn
