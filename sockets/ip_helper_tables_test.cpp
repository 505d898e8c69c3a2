// The IP Helper table decoders on hand-made buffers. Built on every
// platform: the decoding is plain code, whichever system fills the buffers.
#include "sockets/ip_helper_tables.h"

#include <gtest/gtest.h>

#include <cstring>

namespace kelvorn {
namespace {

// Builds a table buffer of hand-made rows in the owner-PID layouts.
struct TableBuilder {
  std::size_t rowSize, addrAt, portAt, pidAt, stateAt = 0;
  std::vector<std::byte> buf = std::vector<std::byte>(4);
  std::uint32_t rows = 0;

  static TableBuilder tcp4() { return {24, 4, 8, 20, 0}; }
  static TableBuilder tcp6() { return {56, 0, 20, 52, 48}; }
  static TableBuilder udp4() { return {12, 0, 4, 8}; }
  static TableBuilder udp6() { return {28, 0, 20, 24}; }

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
    put32(buf.size() - rowSize + stateAt, s);
    return *this;
  }
  TableBuilder& setCount(std::uint32_t n) {
    put32(0, n);
    return *this;
  }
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
           " pid " + std::to_string(r.pid) + " scope " + std::to_string(r.scope) + "\n";
  }
  return out;
}

TEST(SocketTable, DecodesAllFourLayouts) {
  // Every byte outside the decoded fields is 0xEE.
  struct {
    TableBuilder table;
    Protocol proto;
    Family family;
    const char* want;
  } cases[] = {
      {TableBuilder::tcp4().row(v4(0, 0, 0, 0), 0x1F, 0x90, 100, 0xEE), Protocol::TCP, Family::IPv4,
       "TCP 0.0.0.0 8080 pid 100 scope 0\n"},
      {TableBuilder::tcp6().row(v6({1}), 0x01, 0xBB, 200, 0xEE), Protocol::TCP, Family::IPv6,
       "TCP ::1 443 pid 200 scope 0\n"},
      {TableBuilder::udp4().row(v4(127, 0, 0, 1), 0, 53, 4, 0xEE), Protocol::UDP, Family::IPv4,
       "UDP 127.0.0.1 53 pid 4 scope 0\n"},
      {TableBuilder::udp6().row(v6({}), 0x14, 0xEB, 0, 0xEE), Protocol::UDP, Family::IPv6,
       "UDP :: 5355 pid 0 scope 0\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(render(parseSocketTable(c.table.buf, c.proto, c.family)), c.want) << c.want;
  }
}

TEST(SocketTable, ShortBuffersAndCountsYieldOnlyCompleteRows) {
  auto t = TableBuilder::tcp4().row(v4(1, 2, 3, 4), 0, 80, 300).row(v4(1, 2, 3, 4), 0, 81, 300);
  const auto rows = [&](std::span<const std::byte> buf) {
    return parseSocketTable(buf, Protocol::TCP, Family::IPv4).size();
  };
  EXPECT_EQ(rows(std::span(t.buf).first(3)), 0u);
  EXPECT_EQ(rows(std::span(t.buf).first(4 + 24 + 23)), 1u);
  t.setCount(0);
  EXPECT_EQ(rows(t.buf), 0u);
  t.setCount(1000);
  EXPECT_EQ(rows(t.buf), 2u);
  t.setCount(1);
  EXPECT_EQ(render(parseSocketTable(t.buf, Protocol::TCP, Family::IPv4)),
            "TCP 1.2.3.4 80 pid 300 scope 0\n");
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
    c.table.buf[4 + 16] = std::byte{7};  // the scope ID, little-endian
    const Protocol proto = c.table.rowSize == 56 ? Protocol::TCP : Protocol::UDP;
    auto rows = parseSocketTable(c.table.buf, proto, Family::IPv6);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].scope, c.want) << ipString(rows[0].addr);
  }
}

TEST(ConnectionTable, OnlyEstablishedRowsAreKept) {
  auto t4 = TableBuilder::tcp4();
  t4.row({127, 0, 0, 1}, 0x0B, 0xB8, 0, 0xEE).state(5);
  t4.row({127, 0, 0, 1}, 0x0B, 0xB8, 0, 0xEE).state(2);
  t4.row({10, 0, 0, 2}, 0x1F, 0x90, 0, 0xEE).state(5);
  // The last row's other end: 10.0.0.9:51000, held by process 4242.
  for (std::size_t i : {12u, 13u, 14u, 15u}) {
    t4.buf[4 + 2 * 24 + i] = std::byte(i == 12 ? 10 : i == 15 ? 9 : 0);
  }
  t4.buf[4 + 2 * 24 + 16] = std::byte{0xC7};
  t4.buf[4 + 2 * 24 + 17] = std::byte{0x38};
  t4.put32(4 + 2 * 24 + 20, 4242);
  auto c4 = parseConnectionTable(t4.buf, Family::IPv4);
  ASSERT_EQ(c4.size(), 2u);
  EXPECT_EQ(ipString(std::span(c4[1].remote, 4)), "10.0.0.9");
  EXPECT_EQ(c4[1].remotePort, 51000);
  EXPECT_EQ(c4[1].pid, 4242u);
  EXPECT_FALSE(c4[0].v6);
  EXPECT_EQ(c4[0].port, 3000);
  EXPECT_EQ(ipString(std::span(c4[1].addr, 4)), "10.0.0.2");
  EXPECT_EQ(c4[1].port, 8080);

  auto t6 = TableBuilder::tcp6();
  t6.row(v6({1}), 0x01, 0xBB, 0, 0xEE).state(5);
  t6.row(v6({1}), 0x01, 0xBB, 0, 0xEE).state(11);
  for (std::size_t i = 0; i < 16; ++i) {  // the other end: [::1]:50001
    t6.buf[4 + 24 + i] = std::byte(i == 15 ? 1 : 0);
  }
  t6.buf[4 + 44] = std::byte{0xC3};
  t6.buf[4 + 45] = std::byte{0x51};
  auto c6 = parseConnectionTable(t6.buf, Family::IPv6);
  ASSERT_EQ(c6.size(), 1u);
  EXPECT_EQ(ipString(std::span(c6[0].remote, 16)), "::1");
  EXPECT_EQ(c6[0].remotePort, 50001);
  EXPECT_TRUE(c6[0].v6);
  EXPECT_EQ(ipString(std::span(c6[0].addr, 16)), "::1");
  EXPECT_EQ(c6[0].port, 443);

  // A count that claims more rows than the buffer holds stops at the last
  // complete row; a buffer without a count holds nothing.
  t4.buf.resize(4 + 24 + 10);
  EXPECT_EQ(parseConnectionTable(t4.buf, Family::IPv4).size(), 1u);
  EXPECT_TRUE(
      parseConnectionTable(std::span<const std::byte>(t4.buf.data(), 3), Family::IPv4).empty());
}

}  // namespace
}  // namespace kelvorn
