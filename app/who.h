// "Who has port N?": the listeners on one port, found and described.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "core/types.h"

namespace kelvorn {

// The listeners on one port of this computer, described, or the reason the
// socket tables could not be read. Only they are then probed.
std::expected<std::vector<Listener>, std::string> listenersOn(int port);

}  // namespace kelvorn
