#include "sockets/linux/proc_net.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include "sockets/records.h"

namespace kelvorn {
namespace {

// Lines as the kernel prints them on this (little-endian) machine.
constexpr const char* kTcp4 =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 4242 1 0000000000000000 100 0 0 10 0\n"
    "   1: 00000000:0016 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 17 1 0000000000000000 100 0 0 10 0\n"
    "   2: garbled line\n"
    "   3: 0100007F:9C40 0100007F:1F90 01 00000000:00000000 00:00000000 00000000  1000        0 0 1 0000000000000000 20 4 30 10 -1\n";

constexpr const char* kTcp6 =
    "  sl  local_address                         remote_address                        st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 00000000000000000000000001000000:0050 00000000000000000000000000000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 99 1 0000000000000000 100 0 0 10 0\n"
    "   1: 0000000000000000FFFF00000100007F:1388 00000000000000000000000000000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 100 1 0000000000000000 100 0 0 10 0\n";

std::string text(const ProcSocket& s, bool v6) {
  const std::size_t n = v6 ? 16u : 4u;
  return ipString({s.addr, n}) + " " + std::to_string(s.port) + " st" +
         std::to_string(s.state) + " inode" + std::to_string(s.inode) + " from " +
         ipString({s.remote, n}) + " " + std::to_string(s.remotePort);
}

TEST(ProcNet, ParsesEndpointsStatesAndInodesAndSkipsGarbage) {
  if (htonl(1) == 1) GTEST_SKIP() << "fixture lines are little-endian";
  auto v4 = parseProcNet(kTcp4, false);
  ASSERT_EQ(v4.size(), 3u);
  EXPECT_EQ(text(v4[0], false), "127.0.0.1 8080 st10 inode4242 from 0.0.0.0 0");
  EXPECT_EQ(text(v4[1], false), "0.0.0.0 22 st10 inode17 from 0.0.0.0 0");
  EXPECT_EQ(text(v4[2], false), "127.0.0.1 40000 st1 inode0 from 127.0.0.1 8080");

  auto v6 = parseProcNet(kTcp6, true);
  ASSERT_EQ(v6.size(), 2u);
  EXPECT_EQ(text(v6[0], true), "::1 80 st10 inode99 from :: 0");
  EXPECT_EQ(text(v6[1], true), "127.0.0.1 5000 st10 inode100 from :: 0");
}

TEST(ProcNet, EmptyAndHeaderOnlyTextsGiveNothing) {
  EXPECT_TRUE(parseProcNet("", false).empty());
  EXPECT_TRUE(parseProcNet("  sl  local_address rem_address\n", false).empty());
}

}  // namespace
}  // namespace kelvorn
