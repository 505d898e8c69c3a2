// Reading the kernel's /proc files, which report no size.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace kelvorn {

// Up to limit bytes of a /proc file, or nothing when it cannot be opened.
// The files are read to their end in large pieces: the kernel walks its
// socket tables again for every read of /proc/net/tcp, so small reads cost
// far more than the bytes.
std::optional<std::string> readProcFile(const std::string& path,
                                        std::size_t limit = static_cast<std::size_t>(-1));

}  // namespace kelvorn
