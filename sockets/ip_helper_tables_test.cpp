// The IP Helper table decoders on hand-made buffers. Built on every
// platform: the decoding is plain code, whichever system fills the buffers.
#include "sockets/ip_helper_tables.h"

#include <gtest/gtest.h>

#include <cstring>

namespace kelvorn {
namespace {

// Builds a table buffer of hand-made rows in the owner-module layouts, as
// Microsoft documents them (MIB_TCPROW_OWNER_MODULE and its IPv6 and UDP
// kin): the row count, 4 bytes of alignment, then the rows.
struct TableBuilder {
  std::size_t rowSize, addrAt, portAt, pidAt, createdAt, stateAt = 0;
  std::vector<std::byte> buf = std::vector<std::byte>(8);
  std::uint32_t rows = 0;

  static TableBuilder tcp4() { return {160, 4, 8, 20, 24, 0}; }
  static TableBuilder tcp6() { return {192, 0, 20, 52, 56, 48}; }
  static TableBuilder udp4() { return {160, 0, 4, 8, 16}; }
  static TableBuilder udp6() { return {176, 0, 20, 24, 32}; }

  TableBuilder& row(std::vector<std::uint8_t> addr, std::uint8_t portHi, std::uint8_t portLo,
                    std::uint32_t pid, std::uint8_t filler = 0) {
    std::size_t at = buf.size();
    buf.resize(at + rowSize, std::byte{filler});
    std::memcpy(&buf[at + addrAt], addr.data(), addr.size());
    buf[at + portAt] = std::byte{portHi};
    buf[at + portAt + 1] = std::byte{portLo};
    put32(at + pidAt, pid);
    setCount(++rows);
    return *this;
  }
  // The TCP state of the last row.
  TableBuilder& state(std::uint32_t s) {
    put32(last() + stateAt, s);
    return *this;
  }
  // The bind time of the last row.
  TableBuilder& created(std::uint64_t t) {
    put32(last() + createdAt, static_cast<std::uint32_t>(t));
    put32(last() + createdAt + 4, static_cast<std::uint32_t>(t >> 32));
    return *this;
  }
  TableBuilder& setCount(std::uint32_t n) {
    put32(0, n);
    return *this;
  }
  std::size_t last() const { return buf.size() - rowSize; }
  void put32(std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) buf[at + i] = std::byte(v >> (8 * i));
  }
};

std::vector<std::uint8_t> v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  return {a, b, c, d};
}
std::vector<std::uint8_t> v6(std::initializer_list<std::uint8_t> tail) {
  std::vector<std::uint8_t> a(16, 0);
  std::size_t i = 16 - tail.size();
  for (auto b : tail) a[i++] = b;
  return a;
}

std::string render(const std::vector<SocketRecord>& rs) {
  std::string out;
  for (const auto& r : rs) {
    out += std::string(protocolName(r.proto)) + " " +
           ipString({r.addr, r.family == Family::IPv4 ? 4u : 16u}) + " " + std::to_string(r.port) +
           " pid " + std::to_string(r.pid) + " scope " + std::to_string(r.scope) + " bound " +
           std::to_string(r.bound) + "\n";
  }
  return out;
}

TEST(SocketTable, DecodesAllFourLayouts) {
  // Every byte outside the decoded fields, the count's padding included,
  // is 0xEE; the bind time is a FILETIME (2024-01-01 00:00:00 UTC here).
  constexpr std::uint64_t kBound = 133485408000000000;
  auto padded = [](TableBuilder t) {
    for (std::size_t i = 4; i < 8; ++i) t.buf[i] = std::byte{0xEE};
    return t;
  };
  struct {
    TableBuilder table;
    Protocol proto;
    Family family;
    const char* want;
  } cases[] = {
      {padded(TableBuilder::tcp4()).row(v4(0, 0, 0, 0), 0x1F, 0x90, 100, 0xEE).created(kBound),
       Protocol::TCP, Family::IPv4, "TCP 0.0.0.0 8080 pid 100 scope 0 bound 133485408000000000\n"},
      {padded(TableBuilder::tcp6()).row(v6({1}), 0x01, 0xBB, 200, 0xEE).created(kBound),
       Protocol::TCP, Family::IPv6, "TCP ::1 443 pid 200 scope 0 bound 133485408000000000\n"},
      {padded(TableBuilder::udp4()).row(v4(127, 0, 0, 1), 0, 53, 4, 0xEE).created(kBound),
       Protocol::UDP, Family::IPv4, "UDP 127.0.0.1 53 pid 4 scope 0 bound 133485408000000000\n"},
      {padded(TableBuilder::udp6()).row(v6({}), 0x14, 0xEB, 0, 0xEE).created(0), Protocol::UDP,
       Family::IPv6, "UDP :: 5355 pid 0 scope 0 bound 0\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(render(parseSocketTable(c.table.buf, c.proto, c.family)), c.want) << c.want;
  }
}

// Rows follow each other at their documented size: a decoder with the
// wrong size or first-row offset reads the second row's fields from the
// first row's module data.
TEST(SocketTable, RowsStartAtEightAndFollowAtTheirSize) {
  struct {
    TableBuilder table;
    Protocol proto;
    Family family;
  } cases[] = {
      {TableBuilder::tcp4(), Protocol::TCP, Family::IPv4},
      {TableBuilder::tcp6(), Protocol::TCP, Family::IPv6},
      {TableBuilder::udp4(), Protocol::UDP, Family::IPv4},
      {TableBuilder::udp6(), Protocol::UDP, Family::IPv6},
  };
  for (auto& c : cases) {
    const auto addr = c.family == Family::IPv4 ? v4(127, 0, 0, 1) : v6({1});
    c.table.row(addr, 0x0B, 0xB8, 111, 0xAB).created(1).row(addr, 0x0B, 0xB9, 222, 0xCD).created(2);
    auto rows = parseSocketTable(c.table.buf, c.proto, c.family);
    ASSERT_EQ(rows.size(), 2u) << c.table.rowSize;
    EXPECT_EQ(rows[0].port, 3000) << c.table.rowSize;
    EXPECT_EQ(rows[0].pid, 111u) << c.table.rowSize;
    EXPECT_EQ(rows[0].bound, 1u) << c.table.rowSize;
    EXPECT_EQ(rows[1].port, 3001) << c.table.rowSize;
    EXPECT_EQ(rows[1].pid, 222u) << c.table.rowSize;
    EXPECT_EQ(rows[1].bound, 2u) << c.table.rowSize;
    const IpHelperLayout at = ipHelperLayout(c.proto, c.family);
    EXPECT_EQ(at.firstRow, 8u);
    EXPECT_EQ(at.rowSize, c.table.rowSize);
  }
}

TEST(SocketTable, ShortBuffersAndCountsYieldOnlyCompleteRows) {
  auto t = TableBuilder::tcp4().row(v4(1, 2, 3, 4), 0, 80, 300).row(v4(1, 2, 3, 4), 0, 81, 300);
  const auto rows = [&](std::span<const std::byte> buf) {
    return parseSocketTable(buf, Protocol::TCP, Family::IPv4).size();
  };
  EXPECT_EQ(rows(std::span(t.buf).first(7)), 0u);
  EXPECT_EQ(rows(std::span(t.buf).first(8 + 160 + 159)), 1u);
  t.setCount(0);
  EXPECT_EQ(rows(t.buf), 0u);
  t.setCount(1000);
  EXPECT_EQ(rows(t.buf), 2u);
  t.setCount(1);
  EXPECT_EQ(render(parseSocketTable(t.buf, Protocol::TCP, Family::IPv4)),
            "TCP 1.2.3.4 80 pid 300 scope 0 bound 0\n");
}

// A link-local address keeps its scope ID for dialling, in both IPv6
// layouts; other addresses never carry one, whatever the field holds.
TEST(SocketTable, LinkLocalRowsKeepTheirScope) {
  struct {
    TableBuilder table;
    std::vector<std::uint8_t> addr;
    std::uint32_t want;
  } cases[] = {
      {TableBuilder::tcp6(), {0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 7},
      {TableBuilder::udp6(), {0xFE, 0xBF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 7},
      {TableBuilder::tcp6(), v6({1}), 0},
      {TableBuilder::tcp6(), {0xFE, 0xC0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 0},
  };
  for (auto& c : cases) {
    c.table.row(c.addr, 0x1F, 0x90, 100);
    c.table.buf[8 + 16] = std::byte{7};  // the scope ID, little-endian
    const Protocol proto = c.table.rowSize == 192 ? Protocol::TCP : Protocol::UDP;
    auto rows = parseSocketTable(c.table.buf, proto, Family::IPv6);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].scope, c.want) << ipString(rows[0].addr);
  }
}

TEST(ConnectionTable, OnlyEstablishedRowsAreKept) {
  auto t4 = TableBuilder::tcp4();
  t4.row({127, 0, 0, 1}, 0x0B, 0xB8, 0, 0xEE).state(5);
  t4.row({127, 0, 0, 1}, 0x0B, 0xB8, 0, 0xEE).state(2);
  t4.row({10, 0, 0, 2}, 0x1F, 0x90, 0, 0xEE).state(5).created(0x0123456789ABCDEF);
  // The last row's other end: 10.0.0.9:51000, held by process 4242.
  const std::size_t third = 8 + 2 * 160;
  for (std::size_t i : {12u, 13u, 14u, 15u}) {
    t4.buf[third + i] = std::byte(i == 12 ? 10 : i == 15 ? 9 : 0);
  }
  t4.buf[third + 16] = std::byte{0xC7};
  t4.buf[third + 17] = std::byte{0x38};
  t4.put32(third + 20, 4242);
  auto c4 = parseConnectionTable(t4.buf, Family::IPv4);
  ASSERT_EQ(c4.size(), 2u);
  EXPECT_EQ(ipString(std::span(c4[1].remote, 4)), "10.0.0.9");
  EXPECT_EQ(c4[1].remotePort, 51000);
  EXPECT_EQ(c4[1].pid, 4242u);
  EXPECT_EQ(c4[1].bound, 0x0123456789ABCDEFu);
  EXPECT_FALSE(c4[0].v6);
  EXPECT_EQ(c4[0].port, 3000);
  EXPECT_EQ(ipString(std::span(c4[1].addr, 4)), "10.0.0.2");
  EXPECT_EQ(c4[1].port, 8080);

  auto t6 = TableBuilder::tcp6();
  t6.row(v6({1}), 0x01, 0xBB, 0, 0xEE).state(5).created(77);
  t6.row(v6({1}), 0x01, 0xBB, 0, 0xEE).state(11);
  for (std::size_t i = 0; i < 16; ++i) {  // the other end: [::1]:50001
    t6.buf[8 + 24 + i] = std::byte(i == 15 ? 1 : 0);
  }
  t6.buf[8 + 44] = std::byte{0xC3};
  t6.buf[8 + 45] = std::byte{0x51};
  auto c6 = parseConnectionTable(t6.buf, Family::IPv6);
  ASSERT_EQ(c6.size(), 1u);
  EXPECT_EQ(ipString(std::span(c6[0].remote, 16)), "::1");
  EXPECT_EQ(c6[0].remotePort, 50001);
  EXPECT_TRUE(c6[0].v6);
  EXPECT_EQ(ipString(std::span(c6[0].addr, 16)), "::1");
  EXPECT_EQ(c6[0].port, 443);
  EXPECT_EQ(c6[0].bound, 77u);

  // A count that claims more rows than the buffer holds stops at the last
  // complete row; a buffer without a count holds nothing.
  t4.buf.resize(8 + 160 + 10);
  EXPECT_EQ(parseConnectionTable(t4.buf, Family::IPv4).size(), 1u);
  EXPECT_TRUE(
      parseConnectionTable(std::span<const std::byte>(t4.buf.data(), 3), Family::IPv4).empty());
}

// The TIME_WAIT rows that stand in the way of a server on a port: those
// whose local end is the port. The other end of a connection this computer
// opened to the port (a client's, Kelvorn's own probes among them) is on an
// ephemeral port and never counts, nor does any other state.
TEST(TimeWaitRows, OnlyTimeWaitOnTheLocalPortCounts) {
  constexpr std::uint32_t kTimeWait = 11, kEstablished = 5, kListen = 2;
  for (Family family : {Family::IPv4, Family::IPv6}) {
    auto t = family == Family::IPv4 ? TableBuilder::tcp4() : TableBuilder::tcp6();
    const auto lo = family == Family::IPv4 ? v4(127, 0, 0, 1) : v6({1});
    const std::size_t remotePortAt = family == Family::IPv4 ? 16 : 44;
    // (local port, remote port, state)
    struct {
      int local, remote;
      std::uint32_t state;
    } rows[] = {
        {3000, 51000, kTimeWait},    // the server's end of a closed connection: counts
        {3000, 51001, kTimeWait},    // counts
        {51002, 3000, kTimeWait},    // a client's end, its remote port 3000: never
        {3000, 0, kListen},          // the listener itself
        {3000, 51003, kEstablished}, // a live connection
        {3001, 51004, kTimeWait},    // another port
    };
    for (const auto& r : rows) {
      t.row(lo, static_cast<std::uint8_t>(r.local >> 8), static_cast<std::uint8_t>(r.local), 0)
          .state(r.state);
      t.buf[t.last() + remotePortAt] = std::byte(r.remote >> 8);
      t.buf[t.last() + remotePortAt + 1] = std::byte(r.remote & 0xFF);
    }
    EXPECT_EQ(countTimeWaitRows(t.buf, family, 3000), 2) << (family == Family::IPv4 ? 4 : 6);
    EXPECT_EQ(countTimeWaitRows(t.buf, family, 51002), 1);
    EXPECT_EQ(countTimeWaitRows(std::span(t.buf).first(7), family, 3000), 0);
  }
}

}  // namespace
}  // namespace kelvorn
