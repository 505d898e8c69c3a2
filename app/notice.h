// What a start that cannot go on tells the user, and where it says it.
#pragma once

#include <string>

namespace kelvorn {

// Tells the user why this start ends: on standard error (the parent's
// console when there is no handle), and on Windows in a message box when
// standard error goes nowhere, as for a start from Explorer.
void reportStartProblem(const std::string& text);

// The port is held by another program.
std::string portInUseText(int port);

// The system keeps the port from every program (Windows: one of its
// reserved ranges; Linux: below the unprivileged start), in the platform's
// terms and with the way out.
std::string portRefusedText(int port);

}  // namespace kelvorn
