#include "app/bind_failure.h"

#include "sockets/discovery.h"
#include "sockets/records.h"

namespace kelvorn {

BindFailureRoad bindFailureRoad(ListenError::Kind kind, bool somethingListens) {
  switch (kind) {
    case ListenError::Kind::InUse:
      return BindFailureRoad::TryRunningCopy;
    case ListenError::Kind::AccessDenied:
      return somethingListens ? BindFailureRoad::TryRunningCopy : BindFailureRoad::PortRefused;
    case ListenError::Kind::Other:
      break;
  }
  return BindFailureRoad::Failed;
}

bool somethingListensOn(Discovery& discovery, int port) {
  for (Family family : {Family::IPv4, Family::IPv6}) {
    auto records = discovery.tcpListeners(family);
    if (!records) {
      if (family == Family::IPv4) return true;
      continue;
    }
    for (const SocketRecord& r : *records) {
      if (r.port == port) return true;
    }
  }
  return false;
}

}  // namespace kelvorn
