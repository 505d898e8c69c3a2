// Which operating system this build runs on, as replies and output name it.
#pragma once

namespace kelvorn {

// "windows" or "linux".
const char* osName();

// Whether process IDs 0 and 4 are Windows's own (the idle process and
// System). On Linux they are ordinary IDs, and 0 on a socket says only that
// its owner, a process of another account, could not be read.
#ifdef _WIN32
inline constexpr bool kWindowsProcessIds = true;
#else
inline constexpr bool kWindowsProcessIds = false;
#endif

}  // namespace kelvorn
