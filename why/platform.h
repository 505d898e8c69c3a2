// The platform half of the port check: its own bind attempts and the facts
// only the platform knows. One implementation each in linux/ and win/.
#pragma once

#include "why/facts.h"

namespace kelvorn {

// Binds port on addr (one of kWhyAddresses) as a server would, and closes
// the socket at once; it never listens.
BindResult tryBind(const char* addr, Protocol proto, int port);

// Fills the platform's facts about facts.port: windows, the ranges and
// reservations, the limits and the TIME_WAIT count.
void readPlatformFacts(PortFacts& facts);

}  // namespace kelvorn
