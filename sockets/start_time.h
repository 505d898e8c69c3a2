// When a process started, which tells it from a later process that was
// given the same ID. Kept in the row table (Listener::StartTime) so that
// ending a process can check that the ID still means the process the scan
// listed.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kelvorn {

// The start time of the running process with this ID: on Linux field 22 of
// /proc/PID/stat (clock ticks since boot), on Windows its creation time
// (100 ns units since 1601). 0 when it cannot be read.
std::uint64_t processStartTime(std::uint32_t pid);

// Field 22 (starttime) of the text of /proc/PID/stat. The fields are
// counted after the last ')', since the program's name in field 2 may hold
// spaces and parentheses of its own.
std::optional<std::uint64_t> statStartTime(std::string_view stat);
// Field 4 (the parent's process ID) of the same text, counted the same way.
std::optional<std::uint32_t> statParent(std::string_view stat);

}  // namespace kelvorn
