// The Toolhelp process list. Windows only.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

namespace kelvorn {

// The program name of every running process, by process ID; empty when the
// snapshot cannot be taken.
std::unordered_map<std::uint32_t, std::string> processList();

// Every running process's parent ID (which may name a process that has
// ended, or a later one given the same ID) and program name, by process ID;
// empty when the snapshot cannot be taken.
struct ProcessEntry {
  std::uint32_t parent = 0;
  std::string program;
};
std::unordered_map<std::uint32_t, ProcessEntry> processTree();

}  // namespace kelvorn
