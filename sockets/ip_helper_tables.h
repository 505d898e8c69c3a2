// IP Helper's owner-module tables as bytes: the listening TCP table, the UDP
// endpoint table and the TCP tables of connections and of every state.
// Their rows carry, beside the owner's process ID, the time of the bind,
// which tells whether the process under that ID now can be the owner
// (sockets/records.h, ownerMayHaveBound). Only Windows reads real tables,
// but decoding them is plain code on a buffer, so it is built and tested on
// every platform, on hand-made buffers.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "sockets/details.h"
#include "sockets/records.h"

namespace kelvorn {

// The table classes read (GetExtendedTcpTable's TCP_TABLE_CLASS and
// GetExtendedUdpTable's UDP_TABLE_CLASS).
inline constexpr int kTcpListenersClass = 6;    // TCP_TABLE_OWNER_MODULE_LISTENER
inline constexpr int kTcpConnectionsClass = 7;  // TCP_TABLE_OWNER_MODULE_CONNECTIONS
inline constexpr int kTcpAllClass = 8;          // TCP_TABLE_OWNER_MODULE_ALL
inline constexpr int kUdpEndpointsClass = 2;    // UDP_TABLE_OWNER_MODULE

// Where a row's fields lie, in bytes: the first row's offset from the start
// of the table, the size of a row, and each field's offset in its row.
struct IpHelperLayout {
  std::size_t firstRow, rowSize;
  std::size_t localAddr, localPort, pid, created;
};
IpHelperLayout ipHelperLayout(Protocol proto, Family family);

// Decodes a listening TCP table or a UDP endpoint table: a little-endian
// row count, then fixed-size rows. A link-local IPv6 row keeps its scope
// ID; every record carries its bind time. A short buffer, or a count
// larger than the buffer holds, yields the complete rows only.
std::vector<SocketRecord> parseSocketTable(std::span<const std::byte> buf, Protocol proto,
                                           Family family);

// Decodes a TCP connection table (the rows of the listening table, their
// state included) and keeps the established connections.
std::vector<EstablishedConnection> parseConnectionTable(std::span<const std::byte> buf, Family family);

// How many rows of a TCP table of every state are in TIME_WAIT with port as
// their local port. A connection this computer opened to port elsewhere
// (port at its remote end) is not one: only a socket on port itself stands
// in the way of a server binding it.
int countTimeWaitRows(std::span<const std::byte> buf, Family family, int port);

}  // namespace kelvorn
