// The established TCP connections of this computer, IPv4 and IPv6, from
// sock_diag netlink or /proc/net/tcp{,6} where that does not answer.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "sockets/details.h"

namespace kelvorn {

struct EstablishedSocket {
  EstablishedConnection conn;          // its pid left 0: owners are found by inode
  std::uint64_t inode = 0;  // 0 when the kernel did not say
};

// Fails only when the IPv4 list cannot be read; a kernel without IPv6 has
// no IPv6 connections.
std::expected<std::vector<EstablishedSocket>, std::string> establishedTcp();

}  // namespace kelvorn
