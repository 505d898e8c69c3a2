// A start that cannot bind its port says more than its first line: who
// holds the port, or why the system refuses it, and a port that would do.
#pragma once

#include <string>

#include "why/verdict.h"

namespace kelvorn {

class Discovery;

// first, then a line naming the holder on 127.0.0.1 ("It is held by
// python3 (PID 1234).") or, for a refused port, the excluded range the port
// check found there, then "Port M is free: start Kelvorn with -port M."
// when freePort is not 0. Lines are joined by line feeds, with none after
// the last.
std::string startProblemText(const std::string& first, const WhyAnswer& why, int freePort);

// The same with the port check run now over discovery's listeners and a
// free port looked for.
std::string explainStartProblem(const std::string& first, int port, Discovery& discovery);

}  // namespace kelvorn
