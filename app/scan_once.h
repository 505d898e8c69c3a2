#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace kelvorn {

class Monitor;

// One scan cycle of a fresh monitor, as the indented JSON document that
// -scan-once prints and its final newline, handed to out in pieces (a
// thousand rows make over half a megabyte). The rows are moved out of the
// monitor, which is left without them.
void scanOnce(Monitor& mon, const std::function<void(std::string_view)>& out);

// The same cycle in the Prometheus text format (ending with its newline).
std::string scanOncePrometheus(Monitor& mon);

// For a process that scans once and ends: freed memory stays with it for
// the next allocation rather than going back to the system (Linux; nothing
// elsewhere).
void keepFreedBlocksForOneScan();

}  // namespace kelvorn
