// The established connections to one listening port, each with the process
// at the client's end when the client runs on this computer: what the row
// details list under "Connections".
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "sockets/details.h"
#include "sockets/records.h"

namespace kelvorn {

struct ClientConnection {
  std::string LocalAddr;   // the address the client reached
  std::string RemoteAddr;  // the client's address
  int RemotePort = 0;
  // The client's process, named as rows name their owners; 0 and "" when
  // the client is elsewhere or its owner cannot be read.
  std::int64_t PID = 0;
  std::string Process;
};

// The rule, plain code on every platform: the connections of table whose
// local end is port, sorted by client address and port. A client on this
// computer holds the other end of the same connection, which the table
// lists too (local and remote swapped); its owner is the client's process,
// unless that process started after the client's end was bound
// (ownerMayHaveBound): then the ID stays and the process is left unnamed.
std::vector<ClientConnection> connectionsTo(int port, std::span<const EstablishedConnection> table,
                                            const ProcessLookup& name, const ProcessLookup& path,
                                            const StartLookup& started,
                                            bool windowsIds = kWindowsProcessIds);

// The established TCP connections of this computer whose local or remote
// port is port, each with the process holding its local end where it can
// be read (sockets/linux, sockets/win), or why the table could not be read.
std::expected<std::vector<EstablishedConnection>, std::string> connectionsOfPort(int port);

}  // namespace kelvorn
