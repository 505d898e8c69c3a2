// The Toolhelp process list. Windows only.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

namespace kelvorn {

// The program name of every running process, by process ID; empty when the
// snapshot cannot be taken.
std::unordered_map<std::uint32_t, std::string> processList();

}  // namespace kelvorn
