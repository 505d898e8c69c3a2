// Which operating system this build runs on, as replies and output name it.
#pragma once

namespace kelvorn {

// "windows" or "linux".
const char* osName();

// Whether this Windows program runs under Wine rather than Windows (Wine's
// ntdll exports wine_get_version); false on Linux. Only rules that exist
// because Wine tells less than Windows ask it.
bool underWine();

// The processor architecture of the build, as release names spell it.
#if defined(__x86_64__) || defined(_M_X64)
inline constexpr const char* kArchName = "x64";
#elif defined(__aarch64__) || defined(_M_ARM64)
inline constexpr const char* kArchName = "arm64";
#elif defined(__i386__) || defined(_M_IX86)
inline constexpr const char* kArchName = "x86";
#else
inline constexpr const char* kArchName = "unknown";
#endif

// Whether process IDs 0 and 4 are Windows's own (the idle process and
// System). On Linux they are ordinary IDs, and 0 on a socket says only that
// its owner, a process of another account, could not be read.
#ifdef _WIN32
inline constexpr bool kWindowsProcessIds = true;
#else
inline constexpr bool kWindowsProcessIds = false;
#endif

}  // namespace kelvorn
