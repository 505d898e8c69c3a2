// The socket lists of /proc/net/{tcp,tcp6,udp,udp6}.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace kelvorn {

struct ProcSocket {
  std::uint8_t addr[16] = {};  // network byte order; 4 bytes used for IPv4
  int port = 0;
  std::uint8_t remote[16] = {};  // the other end of a connection, likewise
  int remotePort = 0;
  int state = 0;
  std::uint64_t inode = 0;
};

// Parses the text of one of those files. Addresses are printed there as
// 32-bit words in the kernel's byte order, which is this machine's. Lines
// that do not parse are skipped.
std::vector<ProcSocket> parseProcNet(std::string_view text, bool ipv6);

inline constexpr int kTcpListen = 0x0A;

}  // namespace kelvorn
