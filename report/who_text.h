// What -who prints: the rows on one port as short blocks for a terminal.
#pragma once

#include <string>
#include <vector>

#include "core/types.h"

namespace kelvorn {

// One block per row: protocol and port, then address, exposure, process ID,
// process, path, command line, services, clients, service name, health and
// title, one to a line. Blocks are separated by an empty line. Control
// characters from the rows are shown escaped, so a page title or a command
// line can never drive the terminal.
std::string whoText(const std::vector<Row>& rows);

// What -who prints when nothing listens on the port.
std::string nobodyText(int port);

}  // namespace kelvorn
