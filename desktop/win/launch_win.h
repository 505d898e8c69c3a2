// What only Windows can start: a link through the shell, and a program
// with a command line of its own making.
#pragma once

#include <expected>
#include <string>

#include "desktop/launch.h"

namespace kelvorn {

// Hands target (a link) to the program Windows associates with it, through
// ShellExecuteExW, and returns once it has been handed over. The error is a
// short sentence for the user.
std::expected<void, std::string> shellOpen(const std::string& target);

// Starts program with exactly this command line, for a program that reads
// its command line by rules of its own rather than CommandLineToArgvW's
// (Explorer); does not wait.
std::expected<Child, std::string> startWithCommandLine(const std::string& program,
                                                       const std::string& commandLine);

}  // namespace kelvorn
