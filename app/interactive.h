// The default run mode: serve the page, scan periodically, show the window
// and watch for the end of the session.
#pragma once

#include <cstdint>

namespace kelvorn {

class WindowClosed;
class EventFeed;

// The exit rule that the watch checks every second, beside the window-closed
// signal: no window process of our own runs, no event stream is open, and
// the later of the last ping and the last stream close is more than 10
// seconds old once any stream has opened, 45 before that.
bool pageIsGone(const WindowClosed& window, const EventFeed& streams, std::int64_t lastPing,
                std::int64_t now);

// A peer that goes away mid-reply must not end the program: Linux ignores
// SIGPIPE (writes then fail with EPIPE); Windows has no such signal.
void ignoreBrokenPipes();

// Returns only when the process is to end (window closed, page gone, or
// another copy already holds the port), with the exit status.
int runInteractive(int port, bool headless);

}  // namespace kelvorn
