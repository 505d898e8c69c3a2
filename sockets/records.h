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
};

// A name or image path by process ID; empty when unknown.
using ProcessLookup = std::function<std::string(std::uint32_t pid)>;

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

// On Linux, a socket whose owner could not be read: a process of another
// account, which only Kelvorn run as root can name.
bool ownerUnreadable(const Listener& l, bool windowsIds = kWindowsProcessIds);

// Merges listeners of one protocol, port and process (joining their
// addresses) and sorts by port, then protocol.
std::vector<Listener> dedupe(std::vector<Listener> in);

// The last element of a path, after its last backslash or slash.
std::string baseName(const std::string& path);

}  // namespace kelvorn
