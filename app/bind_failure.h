// A start whose port cannot be bound: which way it goes on, from what the
// system answered and whether anything listens on the port.
#pragma once

#include "server/http/http_server.h"

namespace kelvorn {

class Discovery;

enum class BindFailureRoad {
  TryRunningCopy,  // the port is taken, perhaps by the user's own copy (joinRunningCopy)
  PortRefused,     // the system keeps the port from every program (portRefusedText)
  Failed,          // any other error, reported as it is
};

// Address-in-use may be the user's own copy. So may access-denied when
// something listens on the port: Windows answers so for a port held
// exclusively or by another account. With nothing listening, access-denied
// is the system refusing the port itself. Every other error ends the start.
BindFailureRoad bindFailureRoad(ListenError::Kind kind, bool somethingListens);

// Whether any TCP socket listens on the port, from the system's socket
// tables (nothing is sent to the port). True when the IPv4 table cannot be
// read: the start then answers as for a port in use, never blaming the
// system for a port it could not check.
bool somethingListensOn(Discovery& discovery, int port);

}  // namespace kelvorn
