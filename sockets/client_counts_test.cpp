// Client counts across discoveries when the connection table cannot always
// be read.
#include "sockets/client_counts.h"

#include <gtest/gtest.h>

#include <cstring>

namespace kelvorn {
namespace {

Listener tcp(const char* addr, int port, std::int64_t pid, const char* proto = "TCP") {
  Listener l;
  l.Proto = proto;
  l.Addr = addr;
  l.Port = port;
  l.PID = pid;
  return l;
}

EstablishedConnection to(std::uint8_t last, int port) {
  EstablishedConnection c;
  const std::uint8_t addr[4] = {127, 0, 0, last};
  std::memcpy(c.addr, addr, sizeof addr);
  c.port = port;
  return c;
}

TEST(ClientCounts, AnUnreadableTableKeepsTheLastCountsAndIsToldOnce) {
  const Listener web = tcp("0.0.0.0", 80, 100), api = tcp("127.0.0.1", 81, 200),
                 dns = tcp("0.0.0.0", 53, 300, "UDP"), fresh = tcp("0.0.0.0", 82, 400),
                 webAnew = tcp("0.0.0.0", 80, 101);
  const std::expected<std::vector<EstablishedConnection>, std::string> unreadable =
      std::unexpected(std::string("the table kept growing"));
  struct {
    const char* what;
    std::vector<Listener> listeners;
    std::expected<std::vector<EstablishedConnection>, std::string> table;
    std::vector<int> want;  // Clients, in listener order
    bool told;
  } cycles[] = {
      {"read",
       {web, api, dns},
       std::vector{to(1, 80), to(2, 80), to(1, 81), to(1, 53)},
       {2, 1, 0},
       false},
      {"unreadable: the last counts stay, and the log hears of it",
       {web, api, dns},
       unreadable,
       {2, 1, 0},
       true},
      {"unreadable again: told once only", {web, api, dns}, unreadable, {2, 1, 0}, false},
      {"a listener not seen at the last reading", {web, api, fresh}, unreadable, {2, 1, 0}, false},
      {"the same port in another process", {webAnew}, unreadable, {0}, false},
      {"read again", {web, api}, std::vector{to(3, 80)}, {1, 0}, false},
      {"unreadable: the counts of the latest reading", {web, api}, unreadable, {1, 0}, false},
  };
  ClientCounts counts;
  for (auto& c : cycles) {
    for (Listener& l : c.listeners) l.Clients = 9;  // whatever a row held before
    const auto told = counts.fill(c.listeners, c.table);
    std::vector<int> got;
    for (const Listener& l : c.listeners) got.push_back(l.Clients);
    EXPECT_EQ(c.want, got) << c.what;
    EXPECT_EQ(c.told, told.has_value()) << c.what;
    if (told) {
      EXPECT_NE(told->find("the table kept growing"), std::string::npos) << *told;
    }
  }
}

}  // namespace
}  // namespace kelvorn
