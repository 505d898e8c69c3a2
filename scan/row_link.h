// The link of a row on this computer. A loopback or wildcard bind links to
// "localhost", which the browser tries in both address families. When other
// programs hold the row's port on other addresses, "localhost" may reach one
// of them instead, so such a row links to its own address: 127.0.0.1 or
// [::1], the loopback address of its family for 0.0.0.0 or ::.
#pragma once

#include <string>

#include "core/types.h"

namespace kelvorn {

// The row's link as the rule above writes it, built from the scheme of the
// link its probe found (empty when it found none). A row bound to any other
// address keeps the link as found, which already names that address.
std::string rowLink(const Row& row);

}  // namespace kelvorn
