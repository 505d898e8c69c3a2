// Two programs on one port: rows of different owners that hold the same
// protocol and port on different addresses. Windows lets a second program
// bind an address the first one left out unless the first asked for
// exclusive use, and a browser's "localhost" may then reach either of them.
#pragma once

#include <span>
#include <string>
#include <unordered_set>

#include "core/types.h"
#include "scan/event_log.h"

namespace kelvorn {

// True when two rows' address texts (joined with ", ") name the same set of
// addresses. Owners on the very same addresses share a port on purpose
// (SO_REUSEPORT workers, mDNS responders), which is no surprise to report.
bool sameAddresses(const std::string& a, const std::string& b);

// Fills SharedWith of every row: one entry per other owner of its protocol
// and port whose addresses differ from the row's own, in the order of the
// rows given, which are sorted by port, then protocol. An owner is a process ID; ID 0 (an owner Kelvorn could not
// read, or Windows itself) counts as one owner of its own, as discovery
// already merged every ID-0 socket of a port into one row.
void markShared(std::span<Row* const> rows);

// A TCP port that has just become shared is worth a warning, as a server
// started there may not be the one a browser reaches. UDP ports are shared
// on purpose (mDNS, SSDP) and only carry the mark.
class SharingWarnings {
 public:
  // Marks the rows (markShared) and, with warn, writes a warning for each
  // TCP port shared now that was not after the last call. A port warns
  // again only once it has been unshared for a cycle.
  void mark(std::span<Row* const> rows, bool warn, EventLog& log);

 private:
  std::unordered_set<int> sharedTcpPorts_;
};

}  // namespace kelvorn
