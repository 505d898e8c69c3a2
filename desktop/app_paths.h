// Where Windows records the location of an installed program: the default
// value of Software\Microsoft\Windows\CurrentVersion\App Paths\<exe>, which
// installers write per user (HKCU) or per machine (HKLM).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kelvorn {

// The registered locations of the program exeName ("chrome.exe"): per user,
// then per machine (the 64-bit view, then the 32-bit one a 32-bit installer
// writes to), each cleaned by registeredProgramPath; empty and repeated ones
// left out. Linux has no such record: none.
std::vector<std::string> registeredProgramPaths(std::string_view exeName);

// A registered value as a program path: blanks around it removed, and a
// value in double quotes (some installers write it so) taken from within
// them. Empty unless the result is a full path on a local disk, since a
// relative one would depend on the working folder.
std::string registeredProgramPath(std::string_view value);

}  // namespace kelvorn
