// A scan in the Prometheus text exposition format, for the node exporter's
// textfile collector: every machine's listeners reach an existing
// Prometheus without a server of Kelvorn's own.
#pragma once

#include <string>
#include <string_view>

#include "core/types.h"

namespace kelvorn {

// The whole document: listener gauges for the TCP rows (labelled with
// proto, port, pid, process, service, kind and exposure; the process ID
// keeps two owners of one port apart), the scan's duration and whether the
// socket tables could be read. Ends with a newline.
std::string prometheusText(const Snapshot& snapshot);

// A label value as the format requires: backslash, double quote and line
// feed escaped, invalid UTF-8 replaced.
std::string labelValue(std::string_view text);

}  // namespace kelvorn
