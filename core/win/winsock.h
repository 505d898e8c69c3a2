// Winsock, started once per process before the first socket or resolver
// call; the matching WSACleanup is left to process exit.
#pragma once

namespace kelvorn {

// Starts Winsock 2.2 on the first call; whether it started.
bool winsockReady();

}  // namespace kelvorn
