// What -history prints: the event history as lines for a terminal.
#pragma once

#include <string>
#include <vector>

#include "core/types.h"

namespace kelvorn {

// One line per event, oldest first: the local date and time as kelvorn.log
// writes it ("2025/03/07 14:25:09"), the level and the text, separated by
// single spaces. With a port, only that port's events, of either protocol.
// Empty when no event is left. Control characters in a text are shown
// escaped, as -who shows them. A line that stands for several repeats ends
// with " (N times since TIME)", TIME written as the line's own.
std::string historyText(const std::vector<Event>& events, int port = 0);

}  // namespace kelvorn
