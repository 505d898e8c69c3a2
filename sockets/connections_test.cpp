#include "sockets/connections.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>

namespace kelvorn {
namespace {

EstablishedConnection conn(std::initializer_list<std::uint8_t> local, int port,
                std::initializer_list<std::uint8_t> remote, int remotePort, std::uint32_t pid) {
  EstablishedConnection c;
  c.v6 = local.size() == 16;
  std::copy(local.begin(), local.end(), c.addr);
  c.port = port;
  std::copy(remote.begin(), remote.end(), c.remote);
  c.remotePort = remotePort;
  c.pid = pid;
  return c;
}

constexpr std::initializer_list<std::uint8_t> kLo = {127, 0, 0, 1};
constexpr std::initializer_list<std::uint8_t> kLan = {192, 168, 1, 10};
constexpr std::initializer_list<std::uint8_t> kPeer = {192, 168, 1, 20};
constexpr std::initializer_list<std::uint8_t> kMappedLo = {0, 0, 0, 0, 0, 0, 0, 0,
                                                          0, 0, 0xff, 0xff, 127, 0, 0, 1};

// Start times that could not be read, which reject no owner.
std::uint64_t noStart(std::uint32_t) {
  return 0;
}

std::string text(const std::vector<ClientConnection>& list) {
  std::string out;
  for (const ClientConnection& c : list) {
    out += c.LocalAddr + " <- " + c.RemoteAddr + ":" + std::to_string(c.RemotePort) + " " +
           std::to_string(c.PID) + " " + c.Process + "\n";
  }
  return out;
}

TEST(Connections, EachClientOfThePortWithTheProcessAtItsEndWhenItIsHere) {
  const std::vector<EstablishedConnection> table = {
      // A browser on this computer: both ends are in the table.
      conn(kLo, 3000, kLo, 50001, 900),
      conn(kLo, 50001, kLo, 3000, 77),
      // A client of the IPv6 socket over IPv4: a mapped address on the
      // listener's side, a plain one on the client's.
      conn(kMappedLo, 3000, kMappedLo, 50002, 900),
      conn(kLo, 50002, kLo, 3000, 88),
      // A client on another computer: only the listener's end is here.
      conn(kLan, 3000, kPeer, 61000, 900),
      // A client whose owner could not be read.
      conn(kLo, 3000, kLo, 50003, 900),
      conn(kLo, 50003, kLo, 3000, 0),
      // Another port's connection, and one of this computer's own clients
      // going out to port 3000 elsewhere.
      conn(kLo, 8080, kLo, 50004, 901),
      conn(kLan, 50005, kPeer, 3000, 77),
  };
  auto name = [](std::uint32_t pid) { return pid == 77 ? "chrome" : pid == 88 ? "curl" : ""; };
  auto path = [](std::uint32_t) { return std::string(); };
  EXPECT_EQ(text(connectionsTo(3000, table, name, path, noStart, false)),
            "127.0.0.1 <- 127.0.0.1:50001 77 chrome\n"
            "127.0.0.1 <- 127.0.0.1:50002 88 curl\n"
            "127.0.0.1 <- 127.0.0.1:50003 0 \n"
            "192.168.1.10 <- 192.168.1.20:61000 0 \n");
  EXPECT_EQ(text(connectionsTo(4000, table, name, path, noStart, false)), "");
}

TEST(Connections, ClientsAreNamedAsRowsNameTheirOwners) {
  const std::vector<EstablishedConnection> table = {
      conn(kLo, 445, kLo, 50001, 4),
      conn(kLo, 50001, kLo, 445, 4),
      conn(kLo, 445, kLo, 50002, 4),
      conn(kLo, 50002, kLo, 445, 1234),
  };
  auto name = [](std::uint32_t) { return std::string("from the process list"); };
  auto path = [](std::uint32_t pid) {
    return pid == 1234 ? std::string("C:\\Tools\\client.exe") : std::string();
  };
  EXPECT_EQ(text(connectionsTo(445, table, name, path, noStart, true)),
            "127.0.0.1 <- 127.0.0.1:50001 4 System\n"
            "127.0.0.1 <- 127.0.0.1:50002 1234 client.exe\n");
}

// A client's end that a process bound before the one now under its ID
// started is not that process's: the ID stays, unnamed.
TEST(Connections, AClientWhoseOpenerHasEndedIsNotNamed) {
  auto bound = [](EstablishedConnection c, std::uint64_t at) {
    c.bound = at;
    return c;
  };
  const std::vector<EstablishedConnection> table = {
      conn(kLo, 3000, kLo, 50001, 900),
      bound(conn(kLo, 50001, kLo, 3000, 77), 5000),  // 77 started at 4000: its own
      conn(kLo, 3000, kLo, 50002, 900),
      bound(conn(kLo, 50002, kLo, 3000, 88), 5000),  // 88 started at 6000: not its own
      conn(kLo, 3000, kLo, 50003, 900),
      conn(kLo, 50003, kLo, 3000, 88),  // no bind time: named
  };
  auto name = [](std::uint32_t pid) { return pid == 77 ? "chrome" : pid == 88 ? "newer" : ""; };
  auto path = [](std::uint32_t) { return std::string(); };
  auto started = [](std::uint32_t pid) { return pid == 77 ? 4000u : pid == 88 ? 6000u : 0u; };
  EXPECT_EQ(text(connectionsTo(3000, table, name, path, started, true)),
            "127.0.0.1 <- 127.0.0.1:50001 77 chrome\n"
            "127.0.0.1 <- 127.0.0.1:50002 88 \n"
            "127.0.0.1 <- 127.0.0.1:50003 88 newer\n");
}

}  // namespace
}  // namespace kelvorn
