// Which sockets on this computer are listening, and which program owns each.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/types.h"
#include "sockets/connections.h"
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
  // When the process started (sockets/start_time.h); 0 when unknown. Asked
  // only about the owners of records that carry a bind time.
  virtual std::uint64_t startTime(std::uint32_t pid) = 0;
};

// A fresh source for this computer (each discovery starts from scratch).
// Only Discovery asks for one.
std::unique_ptr<SocketSource> systemSockets();

// Reads the four lists (TCP and UDP, IPv4 then IPv6), names the owners and
// merges them. A record whose owner ID now names a process that started
// after the bind keeps that ID and no owner (endedOwnerListener); an
// accepted owner whose start time was read for the check keeps it as the
// row's StartTime.
std::expected<std::vector<Listener>, std::string> listListeners(SocketSource& source);

// This computer's listening sockets, their owners and their clients: the
// one discovery the program builds at start and hands to the monitor,
// -who, -why, the port check, the second-copy check and the start-up
// message, so that each sees the same facts. What it keeps from one call to
// the next (client counts, owners' projects) is its own, under its lock.
class Discovery {
 public:
  Discovery();
  ~Discovery();
  Discovery(const Discovery&) = delete;
  Discovery& operator=(const Discovery&) = delete;

  // Every listener, described (sockets/details.h) with its owner's start
  // time (sockets/start_time.h). Client counts carry over from one call to
  // the next when the connection table cannot be read (sockets/
  // client_counts.h); the first time in the run that it cannot, *problem
  // receives a line for the caller's log.
  std::expected<std::vector<Listener>, std::string> listeners(std::string* problem = nullptr);
  // The same for the listeners on one port alone: only they are described.
  std::expected<std::vector<Listener>, std::string> listenersOn(int port);
  // The listeners as the socket tables give them, merged and named, with
  // nothing more read about them.
  std::expected<std::vector<Listener>, std::string> undescribed();
  // The listening TCP sockets of one address family, or why they could not
  // be read.
  std::expected<std::vector<SocketRecord>, std::string> tcpListeners(Family family);
  // The established connections to a listening port, each with the process
  // at the client's end (sockets/connections.h).
  std::expected<std::vector<ClientConnection>, std::string> connectionsTo(int port);
  // A process's program name and image path as rows show them; empty when
  // unknown.
  std::string processName(std::uint32_t pid);
  std::string processPath(std::uint32_t pid);

 private:
  // Fills the details and start times of listeners.
  std::optional<std::string> describe(std::vector<Listener>& listeners);

  struct Memory;
  std::unique_ptr<Memory> memory_;
};

}  // namespace kelvorn
