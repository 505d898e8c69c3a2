// IP Helper's owner-PID tables as bytes: the listening TCP table, the UDP
// endpoint table and the TCP connection table. Only Windows reads real
// tables, but decoding them is plain code on a buffer, so it is built and
// tested on every platform, on hand-made buffers.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "sockets/details.h"
#include "sockets/records.h"

namespace kelvorn {

// Decodes a listening TCP table or a UDP endpoint table: a little-endian
// row count, then fixed-size rows. A link-local IPv6 row keeps its scope
// ID. A short buffer, or a count larger than the buffer holds, yields the
// complete rows only.
std::vector<SocketRecord> parseSocketTable(std::span<const std::byte> buf, Protocol proto,
                                           Family family);

// Decodes a TCP connection table (the rows of the listening table, their
// state included) and keeps the established connections.
std::vector<EstablishedConnection> parseConnectionTable(std::span<const std::byte> buf, Family family);

}  // namespace kelvorn
