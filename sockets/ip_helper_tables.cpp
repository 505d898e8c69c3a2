#include "sockets/ip_helper_tables.h"

#include <algorithm>
#include <cstring>

namespace kelvorn {
namespace {

// The rows, as Microsoft documents the structures (MIB_TCPROW_OWNER_MODULE,
// MIB_TCP6ROW_OWNER_MODULE, MIB_UDPROW_OWNER_MODULE,
// MIB_UDP6ROW_OWNER_MODULE), with the natural alignment of their 8-byte
// members (the bind time, a FILETIME in a LARGE_INTEGER, and the 16 opaque
// ULONGLONGs of module data that end every row):
//   TCP IPv4, 160 bytes: state 0, local address 4, local port 8, remote
//     address 12, remote port 16, PID 20, bind time 24.
//   TCP IPv6, 192 bytes: local address 0, scope 16, local port 20, remote
//     address 24, remote scope 40, remote port 44, state 48, PID 52, bind
//     time 56.
//   UDP IPv4, 160 bytes: local address 0, local port 4, PID 8, bind time 16.
//   UDP IPv6, 176 bytes: local address 0, scope 16, local port 20, PID 24,
//     bind time 32.
// The tables (MIB_*TABLE_OWNER_MODULE) hold a 4-byte row count, then the
// rows from offset 8, where the rows' alignment puts them. Ports are in
// network byte order in the low two bytes of their field; everything else
// is little-endian.
constexpr std::size_t kFirstRow = 8;

struct Layout {
  IpHelperLayout at;
  std::size_t stateOffset = 0;                             // TCP rows
  std::size_t scopeOffset = 0;                             // IPv6 rows
  std::size_t remoteAddrOffset = 0, remotePortOffset = 0;  // TCP rows
};

Layout layoutFor(Protocol proto, Family family) {
  const bool v4 = family == Family::IPv4;
  if (proto == Protocol::TCP) {
    return v4 ? Layout{{kFirstRow, 160, 4, 8, 20, 24}, 0, 0, 12, 16}
              : Layout{{kFirstRow, 192, 0, 20, 52, 56}, 48, 16, 24, 44};
  }
  return v4 ? Layout{{kFirstRow, 160, 0, 4, 8, 16}} : Layout{{kFirstRow, 176, 0, 20, 24, 32}, 0, 16};
}

std::uint32_t le32(const std::byte* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint64_t le64(const std::byte* p) {
  return static_cast<std::uint64_t>(le32(p)) | static_cast<std::uint64_t>(le32(p + 4)) << 32;
}

// The rows a buffer holds: as many as its count announces, complete ones
// only.
std::size_t rowCount(std::span<const std::byte> buf, const IpHelperLayout& at) {
  if (buf.size() < at.firstRow) return 0;
  return std::min<std::size_t>(le32(buf.data()), (buf.size() - at.firstRow) / at.rowSize);
}

const std::byte* rowAt(std::span<const std::byte> buf, const IpHelperLayout& at, std::size_t r) {
  return buf.data() + at.firstRow + r * at.rowSize;
}

std::size_t addrLen(Family family) {
  return family == Family::IPv4 ? 4 : 16;
}

int portAt(const std::byte* p) {
  return static_cast<int>(p[0]) << 8 | static_cast<int>(p[1]);
}

constexpr std::uint32_t kEstablished = 5;  // MIB_TCP_STATE_ESTAB
constexpr std::uint32_t kTimeWait = 11;    // MIB_TCP_STATE_TIME_WAIT

}  // namespace

IpHelperLayout ipHelperLayout(Protocol proto, Family family) {
  return layoutFor(proto, family).at;
}

std::vector<SocketRecord> parseSocketTable(std::span<const std::byte> buf, Protocol proto,
                                           Family family) {
  const Layout lay = layoutFor(proto, family);
  const std::size_t rows = rowCount(buf, lay.at);
  std::vector<SocketRecord> out;
  out.reserve(rows);
  for (std::size_t i = 0; i < rows; ++i) {
    const std::byte* row = rowAt(buf, lay.at, i);
    SocketRecord r;
    r.proto = proto;
    r.family = family;
    std::memcpy(r.addr, row + lay.at.localAddr, addrLen(family));
    if (family == Family::IPv6 && isLinkLocal(r.addr)) r.scope = le32(row + lay.scopeOffset);
    r.port = portAt(row + lay.at.localPort);
    r.pid = le32(row + lay.at.pid);
    r.bound = le64(row + lay.at.created);
    out.push_back(r);
  }
  return out;
}

std::vector<EstablishedConnection> parseConnectionTable(std::span<const std::byte> buf, Family family) {
  const Layout lay = layoutFor(Protocol::TCP, family);
  std::vector<EstablishedConnection> out;
  for (std::size_t i = 0, rows = rowCount(buf, lay.at); i < rows; ++i) {
    const std::byte* row = rowAt(buf, lay.at, i);
    if (le32(row + lay.stateOffset) != kEstablished) continue;
    EstablishedConnection c;
    c.v6 = family == Family::IPv6;
    std::memcpy(c.addr, row + lay.at.localAddr, addrLen(family));
    c.port = portAt(row + lay.at.localPort);
    std::memcpy(c.remote, row + lay.remoteAddrOffset, addrLen(family));
    c.remotePort = portAt(row + lay.remotePortOffset);
    c.pid = le32(row + lay.at.pid);
    c.bound = le64(row + lay.at.created);
    out.push_back(c);
  }
  return out;
}

int countTimeWaitRows(std::span<const std::byte> buf, Family family, int port) {
  const Layout lay = layoutFor(Protocol::TCP, family);
  int count = 0;
  for (std::size_t i = 0, rows = rowCount(buf, lay.at); i < rows; ++i) {
    const std::byte* row = rowAt(buf, lay.at, i);
    if (le32(row + lay.stateOffset) == kTimeWait && portAt(row + lay.at.localPort) == port) ++count;
  }
  return count;
}

}  // namespace kelvorn
