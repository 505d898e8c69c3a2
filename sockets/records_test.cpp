#include "sockets/records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "sockets/discovery.h"

namespace kelvorn {
namespace {

std::vector<std::uint8_t> v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  return {a, b, c, d};
}
std::vector<std::uint8_t> v6(std::initializer_list<std::uint8_t> tail, std::size_t at = 15) {
  std::vector<std::uint8_t> a(16, 0);
  std::size_t i = at + 1 - tail.size();
  for (auto b : tail) a[i++] = b;
  return a;
}

const std::map<std::uint32_t, std::string> kNames = {
    {0, "System Idle Process"}, {4, "ntoskrnl"}, {100, "node.exe"}, {200, "snapshot-only.exe"}};
std::string fakeName(std::uint32_t pid) {
  auto it = kNames.find(pid);
  return it == kNames.end() ? std::string() : it->second;
}
std::string fakePath(std::uint32_t pid) {
  return pid == 100 ? "C:\\Program Files\\nodejs\\node.exe" : "";
}

std::string render(const std::vector<Listener>& ls) {
  std::string out;
  for (const auto& l : ls) {
    out += l.Proto + " " + l.Addr + " " + std::to_string(l.Port) + " " + std::to_string(l.PID) +
           " " + l.Process + " [" + l.Path + "]\n";
  }
  return out;
}

SocketRecord record(Protocol proto, std::vector<std::uint8_t> addr, int port, std::uint32_t pid,
                    std::uint32_t scope = 0) {
  SocketRecord r;
  r.proto = proto;
  r.family = addr.size() == 4 ? Family::IPv4 : Family::IPv6;
  std::memcpy(r.addr, addr.data(), addr.size());
  r.port = port;
  r.pid = pid;
  r.scope = scope;
  return r;
}

// The owner's path names the program; without one the process list does.
// On Windows process 4 is always the system; on Linux the low IDs are
// ordinary processes (those of a container, too) and 0 is an owner that
// could not be read, asked of nobody.
TEST(ListenerOf, AddressTextAndOwnerNames) {
  const std::map<std::uint32_t, std::string> linuxNames = {
      {0, "should not be asked"}, {1, "systemd"}, {4, "app-in-a-container"}};
  const auto linuxName = [&](std::uint32_t pid) { return linuxNames.at(pid); };
  const auto linuxPath = [](std::uint32_t pid) {
    if (pid == 0) return std::string("should not be asked");
    return pid == 1 ? std::string("/usr/lib/systemd/systemd") : std::string();
  };
  struct {
    SocketRecord record;
    bool windows;
    const char* want;
  } cases[] = {
      {record(Protocol::TCP, v4(0, 0, 0, 0), 8080, 100), true,
       "TCP 0.0.0.0 8080 100 node.exe [C:\\Program Files\\nodejs\\node.exe]\n"},
      {record(Protocol::TCP, v6({1}), 443, 200), true, "TCP ::1 443 200 snapshot-only.exe []\n"},
      {record(Protocol::UDP, v4(127, 0, 0, 1), 53, 4), true, "UDP 127.0.0.1 53 4 System []\n"},
      {record(Protocol::UDP, v6({}), 5355, 0), true, "UDP :: 5355 0 System Idle Process []\n"},
      {record(Protocol::TCP, v4(1, 2, 3, 4), 80, 300), true,
       "TCP 1.2.3.4 80 300  []\n"},  // unknown
      {record(Protocol::TCP, v4(0, 0, 0, 0), 6379, 0), false, "TCP 0.0.0.0 6379 0  []\n"},
      {record(Protocol::TCP, v4(0, 0, 0, 0), 631, 1), false,
       "TCP 0.0.0.0 631 1 systemd [/usr/lib/systemd/systemd]\n"},
      {record(Protocol::TCP, v4(0, 0, 0, 0), 8000, 4), false,
       "TCP 0.0.0.0 8000 4 app-in-a-container []\n"},
  };
  for (const auto& c : cases) {
    const Listener l = c.windows ? listenerOf(c.record, fakeName, fakePath, true)
                                 : listenerOf(c.record, linuxName, linuxPath, false);
    EXPECT_EQ(render({l}), c.want) << c.want;
    EXPECT_EQ(ownerUnreadable(l, c.windows), !c.windows && c.record.pid == 0) << c.want;
  }
  const SocketRecord linkLocal =
      record(Protocol::TCP, {0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 80, 100, 7);
  EXPECT_EQ(listenerOf(linkLocal, fakeName, fakePath).Scope, 7u);
}

// An owner is accepted when it started at or before the bind; a time of 0
// on either side is unknown and rejects nothing.
TEST(OwnerMayHaveBound, StartedAtOrBeforeTheBind) {
  struct {
    std::uint64_t ownerStart, bound;
    bool want;
  } cases[] = {
      {100, 200, true},   // started, then bound
      {200, 200, true},   // bound in the tick it started
      {201, 200, false},  // started after the bind: the ID was handed on
      {0, 200, true},     // start unknown (a process that cannot be opened)
      {300, 0, true},     // bind time unknown (Linux, Wine)
      {0, 0, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ownerMayHaveBound(c.ownerStart, c.bound), c.want)
        << c.ownerStart << " vs " << c.bound;
  }
}

TEST(IpString, Forms) {
  struct {
    std::vector<std::uint8_t> addr;
    const char* want;
  } cases[] = {
      {v4(0, 0, 0, 0), "0.0.0.0"},
      {v4(192, 168, 1, 5), "192.168.1.5"},
      {v6({}), "::"},
      {v6({1}), "::1"},
      {v6({0xFF, 0xFF, 192, 168, 1, 5}), "192.168.1.5"},
      {v6({0xFF, 0xFF, 0, 0, 0, 0}), "0.0.0.0"},
      {{0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, "fe80::1"},
      {{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1}, "2001:db8::1:0:0:1"},
      {{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1}, "2001:db8:0:1::1"},
      {{0x20, 0x01, 0x0d, 0xb8, 0, 1, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1}, "2001:db8:1:0:1:1:1:1"},
      {{0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "1::"},
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}, "::1:0:0"},
      {{0xAB, 0xCD, 0, 0x0F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF}, "abcd:f::ffff"},
  };
  for (const auto& c : cases) EXPECT_EQ(ipString(c.addr), c.want) << c.want;
}

TEST(Dedupe, MergesAddressesByKeyAndSortsByPortThenProtocol) {
  auto l = [](const char* proto, const char* addr, int port, std::int64_t pid, const char* proc,
              const char* path = "") { return Listener{proto, addr, port, pid, proc, path}; };
  auto out = dedupe({
      l("UDP", "0.0.0.0", 5000, 10, "a.exe"),
      l("TCP", "0.0.0.0", 5000, 10, "a.exe"),
      l("TCP", "::", 5000, 10, "other-name.exe", "C:\\x\\other.exe"),
      l("TCP", "::1", 7000, 11, ""),
      l("TCP", "::", 7000, 11, ""),
      l("TCP", "::", 7100, 12, ""),
      l("TCP", "::1", 7100, 12, ""),
      l("TCP", "0.0.0.0", 80, 13, "", "/usr/sbin/nginx"),
      l("TCP", "0.0.0.0", 80, 14, "second.exe"),
  });
  std::string got = render(out);
  // Equal port and protocol of two processes come in no defined order.
  EXPECT_TRUE(got.starts_with("TCP 0.0.0.0 80 13 nginx [/usr/sbin/nginx]\nTCP 0.0.0.0 80 14") ||
              got.starts_with("TCP 0.0.0.0 80 14 second.exe []\nTCP 0.0.0.0 80 13"))
      << got;
  EXPECT_EQ(got.substr(got.find("TCP 0.0.0.0, :: 5000")),
            "TCP 0.0.0.0, :: 5000 10 a.exe []\n"
            "UDP 0.0.0.0 5000 10 a.exe []\n"
            "TCP ::1 7000 11  []\n"
            "TCP ::, ::1 7100 12  []\n");
}

// A socket whose opener has ended stays a row of its own beside a socket
// of the process that holds its ID now, whatever the order met.
TEST(Dedupe, AnEndedOpenerNeverMergesWithTheProcessUnderItsId) {
  Listener live{"TCP", "127.0.0.1", 3000, 500, "newer.exe", ""};
  Listener ended{"TCP", "::1", 3000, 500, "", ""};
  ended.OwnerEnded = true;
  Listener ended2 = ended;
  ended2.Addr = "0.0.0.0";
  auto out = dedupe({ended, live, ended2});
  ASSERT_EQ(out.size(), 2u);
  for (const Listener& l : out) {
    EXPECT_EQ(l.Addr, l.OwnerEnded ? "::1, 0.0.0.0" : "127.0.0.1") << l.Process;
    EXPECT_EQ(l.Process, l.OwnerEnded ? "" : "newer.exe");
  }
}

TEST(Dedupe, MergedRowsKeepTheScopeOfTheirLinkLocalAddress) {
  Listener a{"TCP", "::1", 80, 100, "a.exe", ""};
  Listener b{"TCP", "fe80::1", 80, 100, "a.exe", "", 3};
  auto merged = dedupe({a, b});
  ASSERT_EQ(merged.size(), 1u);
  EXPECT_EQ(merged[0].Addr, "::1, fe80::1");
  EXPECT_EQ(merged[0].Scope, 3u);
}

// A source with scripted lists that counts its name and path look-ups.
class ScriptedSource final : public SocketSource {
 public:
  std::map<std::pair<Protocol, Family>, std::vector<SocketRecord>> lists;
  std::map<std::uint32_t, int> nameLookups, pathLookups;

  std::expected<std::vector<SocketRecord>, std::string> sockets(Protocol proto,
                                                                Family family) override {
    auto it = lists.find({proto, family});
    if (it == lists.end()) return std::unexpected(std::string("no list"));
    return it->second;
  }
  std::string processName(std::uint32_t pid) override {
    ++nameLookups[pid];
    return fakeName(pid);
  }
  std::string processPath(std::uint32_t pid) override {
    ++pathLookups[pid];
    return fakePath(pid);
  }
  std::map<std::uint32_t, std::uint64_t> starts;
  std::map<std::uint32_t, int> startLookups;
  std::uint64_t startTime(std::uint32_t pid) override {
    ++startLookups[pid];
    auto it = starts.find(pid);
    return it == starts.end() ? 0 : it->second;
  }
};

// Paths are asked once per owner, names once per owner without a path, and
// nothing about processes that own no socket.
TEST(Discovery, EachOwnerIsLookedUpOncePerDiscovery) {
  ScriptedSource source;
  auto& udp = source.lists[{Protocol::UDP, Family::IPv4}];
  for (int port = 1; port <= 50; ++port) {
    udp.push_back(record(Protocol::UDP, v4(127, 0, 0, 1), 0x1000 + port, 100));
  }
  udp.push_back(record(Protocol::UDP, v4(0, 0, 0, 0), 0x2001, 200));
  source.lists[{Protocol::TCP, Family::IPv6}] = {record(Protocol::TCP, v6({1}), 0x1001, 100)};

  auto rows = listListeners(source);
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->size(), 52u);
  EXPECT_EQ(source.pathLookups, (std::map<std::uint32_t, int>{{100, 1}, {200, 1}}));
  EXPECT_EQ(source.nameLookups, (std::map<std::uint32_t, int>{{200, 1}}));
  for (const Listener& l : *rows) {
    EXPECT_EQ(l.Path, fakePath(static_cast<std::uint32_t>(l.PID)));
    EXPECT_EQ(l.Process, l.PID == 100 ? "node.exe" : "snapshot-only.exe");
  }
}

// A record whose owner ID now names a process that started after the bind
// keeps the ID and nothing else of that process; an owner that started
// before it is named and keeps the start time read for the check.
TEST(Discovery, AnOwnerThatStartedAfterTheBindIsNotTheOwner) {
  ScriptedSource source;
  auto bound = [](SocketRecord r, std::uint64_t at) {
    r.bound = at;
    return r;
  };
  source.lists[{Protocol::TCP, Family::IPv4}] = {
      bound(record(Protocol::TCP, v4(0, 0, 0, 0), 8080, 100), 5000),  // node.exe since 4000
      bound(record(Protocol::TCP, v4(127, 0, 0, 1), 3000, 200), 5000),  // ID reused at 6000
      bound(record(Protocol::TCP, v4(127, 0, 0, 1), 3001, 200), 7000),  // bound by the newer one
      record(Protocol::TCP, v4(127, 0, 0, 1), 3002, 200),  // no bind time: accepted
      bound(record(Protocol::TCP, v4(127, 0, 0, 1), 3003, 300), 5000),  // start unknown
  };
  source.starts = {{100, 4000}, {200, 6000}};
  auto rows = listListeners(source);
  ASSERT_TRUE(rows) << rows.error();
  EXPECT_EQ(render(*rows),
            "TCP 127.0.0.1 3000 200  []\n"
            "TCP 127.0.0.1 3001 200 snapshot-only.exe []\n"
            "TCP 127.0.0.1 3002 200 snapshot-only.exe []\n"
            "TCP 127.0.0.1 3003 300  []\n"
            "TCP 0.0.0.0 8080 100 node.exe [C:\\Program Files\\nodejs\\node.exe]\n");
  std::map<int, std::pair<bool, std::uint64_t>> byPort;
  for (const Listener& l : *rows) byPort[l.Port] = {l.OwnerEnded, l.StartTime};
  EXPECT_EQ(byPort[3000], std::pair(true, std::uint64_t{0}));
  EXPECT_EQ(byPort[3001], std::pair(false, std::uint64_t{6000}));
  EXPECT_EQ(byPort[3002].first, false);
  EXPECT_EQ(byPort[3003], std::pair(false, std::uint64_t{0}));
  EXPECT_EQ(byPort[8080], std::pair(false, std::uint64_t{4000}));
  // Each owner's start is read once, and only where a bind time asks.
  EXPECT_EQ(source.startLookups, (std::map<std::uint32_t, int>{{100, 1}, {200, 1}, {300, 1}}));
}

// Discovery fails only when no list at all could be read; lists read
// empty are a machine where nothing listens.
TEST(Discovery, FailsOnlyWhenNoListCouldBeRead) {
  ScriptedSource none;
  auto failed = listListeners(none);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "could not read the Windows port tables");

  ScriptedSource empty;
  for (Family family : {Family::IPv4, Family::IPv6}) {
    for (Protocol proto : {Protocol::TCP, Protocol::UDP}) empty.lists[{proto, family}] = {};
  }
  auto nothing = listListeners(empty);
  ASSERT_TRUE(nothing) << nothing.error();
  EXPECT_TRUE(nothing->empty());

  ScriptedSource oneRead;
  oneRead.lists[{Protocol::UDP, Family::IPv6}] = {};
  EXPECT_TRUE(listListeners(oneRead));
}

}  // namespace
}  // namespace kelvorn
