#include "sockets/ip_helper_tables.h"

#include <algorithm>
#include <cstring>

namespace kelvorn {
namespace {

// Where a row's fields lie, in bytes from its start:
//   TCP IPv4, 24 bytes: state, local address, local port, remote address,
//     remote port, PID.
//   TCP IPv6, 56 bytes: local address, scope, local port, remote address,
//     remote scope, remote port, state, PID.
//   UDP IPv4, 12 bytes: local address, local port, PID.
//   UDP IPv6, 28 bytes: local address, scope, local port, PID.
// Ports are in network byte order in the low two bytes of their field;
// everything else is little-endian.
struct Layout {
  std::size_t rowSize, addrOffset, portOffset, pidOffset;
  std::size_t stateOffset = 0;  // TCP rows
  std::size_t scopeOffset = 0;  // IPv6 rows
  std::size_t remoteAddrOffset = 0, remotePortOffset = 0;  // TCP rows
};

Layout layoutFor(Protocol proto, Family family) {
  const bool v4 = family == Family::IPv4;
  if (proto == Protocol::TCP) {
    return v4 ? Layout{24, 4, 8, 20, 0, 0, 12, 16} : Layout{56, 0, 20, 52, 48, 16, 24, 44};
  }
  return v4 ? Layout{12, 0, 4, 8} : Layout{28, 0, 20, 24, 0, 16};
}

std::uint32_t le32(const std::byte* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The rows a buffer holds: as many as its count announces, complete ones
// only.
std::size_t rowCount(std::span<const std::byte> buf, std::size_t rowSize) {
  if (buf.size() < 4) return 0;
  return std::min<std::size_t>(le32(buf.data()), (buf.size() - 4) / rowSize);
}

const std::byte* rowAt(std::span<const std::byte> buf, std::size_t rowSize, std::size_t r) {
  return buf.data() + 4 + r * rowSize;
}

std::size_t addrLen(Family family) {
  return family == Family::IPv4 ? 4 : 16;
}

int portAt(const std::byte* p) {
  return static_cast<int>(p[0]) << 8 | static_cast<int>(p[1]);
}

}  // namespace

std::vector<SocketRecord> parseSocketTable(std::span<const std::byte> buf, Protocol proto,
                                           Family family) {
  const Layout lay = layoutFor(proto, family);
  const std::size_t rows = rowCount(buf, lay.rowSize);
  std::vector<SocketRecord> out;
  out.reserve(rows);
  for (std::size_t i = 0; i < rows; ++i) {
    const std::byte* row = rowAt(buf, lay.rowSize, i);
    SocketRecord r;
    r.proto = proto;
    r.family = family;
    std::memcpy(r.addr, row + lay.addrOffset, addrLen(family));
    if (family == Family::IPv6 && isLinkLocal(r.addr)) r.scope = le32(row + lay.scopeOffset);
    r.port = portAt(row + lay.portOffset);
    r.pid = le32(row + lay.pidOffset);
    out.push_back(r);
  }
  return out;
}

std::vector<EstablishedConnection> parseConnectionTable(std::span<const std::byte> buf, Family family) {
  constexpr std::uint32_t kEstablished = 5;
  const Layout lay = layoutFor(Protocol::TCP, family);
  std::vector<EstablishedConnection> out;
  for (std::size_t i = 0, rows = rowCount(buf, lay.rowSize); i < rows; ++i) {
    const std::byte* row = rowAt(buf, lay.rowSize, i);
    if (le32(row + lay.stateOffset) != kEstablished) continue;
    EstablishedConnection c;
    c.v6 = family == Family::IPv6;
    std::memcpy(c.addr, row + lay.addrOffset, addrLen(family));
    c.port = portAt(row + lay.portOffset);
    std::memcpy(c.remote, row + lay.remoteAddrOffset, addrLen(family));
    c.remotePort = portAt(row + lay.remotePortOffset);
    c.pid = le32(row + lay.pidOffset);
    out.push_back(c);
  }
  return out;
}

}  // namespace kelvorn
