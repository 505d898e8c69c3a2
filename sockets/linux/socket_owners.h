// Which process holds each of a set of sockets, found through the
// processes' descriptor links (/proc/PID/fd/N -> "socket:[INODE]").
#pragma once

#include <cstdint>
#include <vector>

namespace kelvorn {

class SocketOwners {
 public:
  // Adds a socket inode to look for; 0 (no inode) is passed over.
  void want(std::uint64_t inode);
  // Walks /proc/*/fd until every wanted inode has an owner or every process
  // has been looked at. Sockets of processes we may not look into keep no
  // owner. When several processes share a socket, the lowest process ID,
  // met first, owns it.
  void find();
  // The owner found for a socket inode; 0 when none was.
  std::uint32_t of(std::uint64_t inode) const;

 private:
  struct Owner {
    std::uint64_t inode = 0;
    std::uint32_t pid = 0;
  };
  std::vector<Owner> owners_;  // sorted by inode once find() has run
};

}  // namespace kelvorn
