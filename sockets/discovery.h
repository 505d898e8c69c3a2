// Which sockets on this computer are listening, and which program owns each.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "core/types.h"
#include "sockets/records.h"

namespace kelvorn {

// What the operating system supplies: the listening sockets as neutral
// records, and the name and image path of a process. One implementation per
// platform (sockets/linux, sockets/win).
class SocketSource {
 public:
  virtual ~SocketSource() = default;
  // The listening TCP sockets or the UDP endpoints of one address family,
  // or the reason they could not be read.
  virtual std::expected<std::vector<SocketRecord>, std::string> sockets(Protocol proto,
                                                                        Family family) = 0;
  // The program's name in the process list, which names an owner whose
  // image path cannot be read; empty when unknown.
  virtual std::string processName(std::uint32_t pid) = 0;
  // The full image path; empty when unknown or not ours to read.
  virtual std::string processPath(std::uint32_t pid) = 0;
};

// A fresh source for this computer (each discovery starts from scratch).
std::unique_ptr<SocketSource> systemSockets();

// Reads the four lists (TCP and UDP, IPv4 then IPv6), names the owners and
// merges them.
std::expected<std::vector<Listener>, std::string> listListeners(SocketSource& source);
// The same on this computer, each listener described (sockets/details.h).
// Client counts carry over from one call to the next when the connection
// table cannot be read (sockets/client_counts.h); the first time in the
// run that it cannot, *problem receives a line for the caller's log.
std::expected<std::vector<Listener>, std::string> listListeners(std::string* problem = nullptr);

}  // namespace kelvorn
