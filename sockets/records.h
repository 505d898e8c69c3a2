// The neutral socket record every platform's SocketSource hands over, and
// how records become listeners: address text, owner names and merging.
// Plain code, tested on every platform.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "core/platform.h"
#include "core/types.h"

namespace kelvorn {

enum class Protocol : std::uint8_t { TCP, UDP };
enum class Family : std::uint8_t { IPv4, IPv6 };

// "TCP" or "UDP", as Listener::Proto shows it.
const char* protocolName(Protocol proto);

// One listening TCP socket or UDP endpoint as the operating system reports
// it, before it is named and merged.
struct SocketRecord {
  Protocol proto = Protocol::TCP;
  Family family = Family::IPv4;
  std::uint8_t addr[16] = {};  // network byte order; the first 4 bytes for IPv4
  int port = 0;
  std::uint32_t pid = 0;    // 0 when the owner is unknown
  std::uint32_t scope = 0;  // the interface of a link-local IPv6 address, else 0
  // When the socket was bound, in the clock of processStartTime
  // (sockets/start_time.h); 0 when the platform does not tell.
  std::uint64_t bound = 0;
};

// A name or image path by process ID; empty when unknown.
using ProcessLookup = std::function<std::string(std::uint32_t pid)>;
// A process's start time by process ID (sockets/start_time.h); 0 when
// unknown.
using StartLookup = std::function<std::uint64_t(std::uint32_t pid)>;

// Whether the process now running under a socket's owner ID can be the one
// that bound it. Windows keeps the ID of the binding process in its tables
// after that process has ended, while a child that inherited the socket
// still listens, and hands the ID to new processes soon: only a process
// that started at or before the bind can have made it. Either time 0 is
// unknown and decides nothing.
bool ownerMayHaveBound(std::uint64_t ownerStart, std::uint64_t bound);

// True for the 16 bytes of a link-local IPv6 address (fe80::/10).
bool isLinkLocal(const std::uint8_t* addr16);

// Address text of 4 or 16 address bytes: dotted decimal for IPv4 and
// IPv4-mapped addresses, otherwise the canonical IPv6 text form.
std::string ipString(std::span<const std::uint8_t> addr);

// The listener of one record: its address text, and its owner's image path
// and program name (the path's last element, else the name from the process
// list). With windowsIds, process IDs 0 to 4 belong to the system and have
// no path, and 4 is named "System"; otherwise ID 0 is an owner that could
// not be read, with neither name nor path, and every other ID is looked up.
Listener listenerOf(const SocketRecord& record, const ProcessLookup& name,
                    const ProcessLookup& path, bool windowsIds = kWindowsProcessIds);

// The listener of a record whose process ID no longer names the process
// that bound it (ownerMayHaveBound): the table's ID, and no program, path
// or other owner detail, since none of them would be the owner's.
Listener endedOwnerListener(const SocketRecord& record);

// On Linux, a socket whose owner could not be read: a process of another
// account, which only Kelvorn run as root can name.
bool ownerUnreadable(const Listener& l, bool windowsIds = kWindowsProcessIds);

// What rows, -who and a refused End say of a socket whose opener has ended.
inline constexpr const char* kOpenerEndedText = "opened by a process that has ended";

// Whether the process that opened a socket has ended: its ID now names
// another process (Listener::OwnerEnded), or no process at all (a process
// ID without a name). The page tells it by the same rule: a process ID
// that is not 0 and no process.
bool openerEnded(const Listener& l);

// Merges listeners of one protocol, port and process (joining their
// addresses) and sorts by port, then protocol.
std::vector<Listener> dedupe(std::vector<Listener> in);

// The last element of a path, after its last backslash or slash.
std::string baseName(const std::string& path);

}  // namespace kelvorn
