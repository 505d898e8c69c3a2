#include "sockets/details.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "core/text.h"
#include "project/lookup.h"
#include "sockets/client_counts.h"
#include "sockets/owners.h"
#include "sockets/records.h"
#include "tests/support/test_folder.h"

namespace kelvorn {
namespace {

TEST(Exposure, WidestAddressOfTheRowDecides) {
  struct {
    const char* addrs;
    const char* want;
  } cases[] = {
      {"127.0.0.1", "local"},
      {"127.53.0.1", "local"},  // all of 127.0.0.0/8
      {"::1", "local"},
      {"127.0.0.1, ::1", "local"},
      {"0.0.0.0", "all"},
      {"::", "all"},
      {"127.0.0.1, ::", "all"},
      {"192.168.1.5", "network"},
      {"fe80::1", "network"},
      {"1.2.3.127", "network"},
      {"127.0.0.1, 10.0.0.2", "network"},
      {"10.0.0.2, 0.0.0.0, ::1", "all"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(exposureOf(c.addrs), c.want) << c.addrs;
}

TEST(CommandLine, ArgumentsAreJoinedAndQuotedWhereAmbiguous) {
  using namespace std::string_literals;
  struct {
    std::string raw;
    std::string want;
  } cases[] = {
      {"python3\0-m\0http.server\0"s, "python3 -m http.server"},
      {"node\0server.js\0--port\0003000\0"s, "node server.js --port 3000"},
      {"a\0\0b\0"s, R"(a "" b)"},                         // empty argument
      {"run\0two words\0"s, R"(run "two words")"},        // space
      {"run\0tab\there\0"s, "run \"tab\there\""},         // tab
      {"echo\0say \"hi\"\0"s, R"(echo "say \"hi\"")"},    // quote inside
      {"win\0C:\\dir\\\0"s, R"(win C:\dir\)"},            // no quoting needed
      {"win\0C:\\my dir\\\0"s, R"(win "C:\\my dir\\")"},  // backslashes escaped when quoted
      {"nginx: master process /usr/sbin/nginx\0\0\0\0"s,  // a rewritten title
       R"("nginx: master process /usr/sbin/nginx")"},
      {""s, ""},  // kernel threads have none
      {"\0\0"s, ""},
      {"last\0no-nul"s, "last no-nul"},
  };
  for (const auto& c : cases) EXPECT_EQ(joinArguments(c.raw), c.want) << quote(c.raw);
}

std::string quoted(const std::string& s) {
  return "\"" + s + "\"";
}

TEST(CommandLine, TidyingReplacesBadBytesHidesTheKeyAndCutsAtACharacter) {
  const std::string key(64, 'a');
  const std::string e = "\xE2\x80\xA6";  // …
  struct {
    std::string raw;
    std::string want;
  } cases[] = {
      {"plain", "plain"},
      {"bad\xff byte", "bad\xEF\xBF\xBD byte"},
      {"chrome --app=http://127.0.0.1:47290/#k=" + key,
       "chrome --app=http://127.0.0.1:47290/#k=" + e},
      {"chrome \"--app=http://x/#k=" + key + "\" --new-window",
       "chrome \"--app=http://x/#k=" + e + "\" --new-window"},
      {"a #k=1 b #k=2", "a #k=" + e + " b #k=" + e},
      {"ends with #k=", "ends with #k="},
  };
  for (const auto& c : cases) EXPECT_EQ(tidyCommandLine(c.raw), c.want) << quoted(c.raw);

  // Cutting: 999 ASCII bytes and a two-byte é would end at byte 1001, so
  // the é goes as a whole; 1000 bytes stay 1000.
  EXPECT_EQ(tidyCommandLine(std::string(999, 'x') + "\xC3\xA9tail"), std::string(999, 'x'));
  EXPECT_EQ(tidyCommandLine(std::string(1000, 'x') + "more").size(), 1000u);
  EXPECT_EQ(tidyCommandLine(std::string(1000, 'x')), std::string(1000, 'x'));
  // A replaced byte takes three: the cut comes after the replacement.
  std::string tidy = tidyCommandLine(std::string(998, 'x') + "\xff\xff");
  EXPECT_EQ(tidy, std::string(998, 'x'));
  // The key is hidden before the cut, so no part of it can survive.
  tidy = tidyCommandLine(std::string(990, 'x') + "#k=" + key);
  EXPECT_EQ(tidy, std::string(990, 'x') + "#k=" + e);
}

TEST(Cgroup, TheServiceUnitOfAProcess) {
  struct {
    const char* text;
    const char* want;
  } cases[] = {
      {"0::/system.slice/ssh.service\n", "ssh.service"},
      {"0::/system.slice/docker.service/payload\n", "docker.service"},
      {"0::/system.slice/system-getty.slice/getty@tty1.service\n", "getty@tty1.service"},
      {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/pipewire.service\n",
       "pipewire.service"},
      {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-firefox-42.scope\n", ""},
      {"0::/user.slice/user-1000.slice/session-3.scope\n", ""},
      {"0::/init.scope\n", ""},
      {"0::/\n", ""},
      {"", ""},
      {"garbage without colons\n", ""},
      // The older layout: the systemd hierarchy names itself.
      {"12:cpu,cpuacct:/system.slice/nginx.service\n"
       "1:name=systemd:/system.slice/nginx.service\n",
       "nginx.service"},
      {"1:name=systemd:/system.slice/cron.service\n0::/system.slice/cron.service", "cron.service"},
      // Only the systemd hierarchies count.
      {"4:memory:/system.slice/other.service\n0::/user.slice/user-0.slice/session-1.scope\n", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(systemdUnit(c.text), c.want) << c.text;
}

std::vector<std::uint8_t> v6Addr(std::initializer_list<std::uint8_t> tail, bool mapped = false) {
  std::vector<std::uint8_t> a(16, 0);
  if (mapped) a[10] = a[11] = 0xFF;
  std::size_t i = 16 - tail.size();
  for (auto b : tail) a[i++] = b;
  return a;
}

EstablishedConnection conn(std::vector<std::uint8_t> addr, int port) {
  EstablishedConnection c;
  c.v6 = addr.size() == 16;
  std::memcpy(c.addr, addr.data(), addr.size());
  c.port = port;
  return c;
}

// A parent must have started before its child or in the same clock tick;
// a later one only inherited the ID of the parent that ended.
TEST(Parents, StartedNoLaterThanTheChild) {
  struct {
    std::uint64_t parentBorn, born;
    bool want;
  } cases[] = {
      {100, 200, true},
      {200, 200, true},   // created in the same tick
      {201, 200, false},  // the ID passed on after the parent ended
      {0, 200, false},    // unknown: no parent claimed
      {100, 0, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parentStartedFirst(c.parentBorn, c.born), c.want) << c.parentBorn << " " << c.born;
}

TEST(Clients, CountedByPortAndCoveringBindAddress) {
  const std::vector<EstablishedConnection> conns = {
      conn({127, 0, 0, 1}, 3000),
      conn({192, 168, 1, 5}, 3000),
      conn(v6Addr({1}), 3000),                   // ::1
      conn(v6Addr({127, 0, 0, 1}, true), 3000),  // IPv4 through a dual-stack socket
      conn(v6Addr({0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9}), 3000),
      conn({127, 0, 0, 1}, 3001),
      conn({127, 0, 0, 1}, 53),
  };
  struct {
    const char* proto;
    const char* addrs;
    int port;
    int want;
  } cases[] = {
      {"TCP", "0.0.0.0", 3000, 3},      // every IPv4 address, mapped ones too
      {"TCP", "::", 3000, 5},           // every address
      {"TCP", "0.0.0.0, ::", 3000, 5},  // each connection counts once
      {"TCP", "127.0.0.1", 3000, 2},    // the loopback address itself, plain or mapped
      {"TCP", "192.168.1.5", 3000, 1}, {"TCP", "::1", 3000, 1}, {"TCP", "127.0.0.1, ::1", 3000, 3},
      {"TCP", "10.0.0.1", 3000, 0},  // another address
      {"TCP", "0.0.0.0", 3002, 0},   // another port
      {"UDP", "0.0.0.0", 53, 0},     // UDP rows have no clients
  };
  for (const auto& c : cases) {
    std::vector<Listener> ls(1);
    ls[0].Proto = c.proto;
    ls[0].Addr = c.addrs;
    ls[0].Port = c.port;
    countClients(ls, conns);
    EXPECT_EQ(ls[0].Clients, c.want) << c.proto << " " << c.addrs << " " << c.port;
  }
}

// Counts what describe asks of the platform.
class FakeDetails final : public DetailSource {
 public:
  std::map<std::uint32_t, std::string> lines;
  ServiceNames names;
  std::expected<std::vector<EstablishedConnection>, std::string> conns;
  std::map<std::uint32_t, int> lineReads;
  int serviceReads = 0, connectionReads = 0;
  std::vector<std::uint32_t> askedServices;

  std::string commandLine(std::uint32_t pid) override {
    ++lineReads[pid];
    auto it = lines.find(pid);
    return it == lines.end() ? std::string() : it->second;
  }
  ServiceNames services(std::span<const std::uint32_t> pids) override {
    ++serviceReads;
    askedServices.assign(pids.begin(), pids.end());
    return names;
  }
  std::expected<std::vector<EstablishedConnection>, std::string> connections() override {
    ++connectionReads;
    return conns;
  }
  std::map<std::uint32_t, std::string> folders;
  Parents parentList;
  int parentReads = 0;
  std::map<std::uint32_t, int> folderReads;
  std::set<std::uint32_t> memoryDenied;
  std::vector<std::pair<std::uint32_t, bool>> readAsks;
  std::string workingFolder(std::uint32_t pid) override {
    ++folderReads[pid];
    auto it = folders.find(pid);
    return it == folders.end() ? std::string() : it->second;
  }
  bool mayReadWorkingFolder(std::uint32_t pid, bool runsServices) override {
    readAsks.emplace_back(pid, runsServices);
    return !runsServices && !memoryDenied.contains(pid);
  }
  Parents parents(std::span<const std::uint32_t>) override {
    ++parentReads;
    return parentList;
  }
  // The test's own account, as the owner of the project files it writes.
  std::optional<std::uint32_t> account(std::uint32_t) override {
#ifdef _WIN32
    return std::nullopt;
#else
    return ::geteuid();
#endif
  }
};

Listener listener(const char* proto, const char* addr, int port, std::int64_t pid) {
  Listener l;
  l.Proto = proto;
  l.Addr = addr;
  l.Port = port;
  l.PID = pid;
  return l;
}

TEST(Describe, EachProcessAndTableIsReadOncePerCycle) {
  FakeDetails src;
  src.lines = {{100, "node\xff server.js"}, {200, ""}};
  src.names = {{100, "web.service"}};
  src.conns = std::vector<EstablishedConnection>{conn({10, 0, 0, 2}, 80), conn({10, 0, 0, 3}, 80)};
  std::vector<Listener> ls = {
      listener("TCP", "0.0.0.0, ::", 80, 100), listener("UDP", "127.0.0.1", 80, 100),
      listener("TCP", "127.0.0.1", 81, 100),   listener("TCP", "10.0.0.2", 82, 200),
      listener("TCP", "::1", 83, 0),  // an owner nobody could name
  };
  describe(ls, src);

  EXPECT_EQ((std::map<std::uint32_t, int>{{100, 1}, {200, 1}}), src.lineReads);
  EXPECT_EQ(src.serviceReads, 1);
  EXPECT_EQ(src.askedServices, (std::vector<std::uint32_t>{100, 200}));
  EXPECT_EQ(src.connectionReads, 1);
  EXPECT_EQ(src.parentReads, 1);

  struct {
    const char* exposure;
    const char* cmdline;
    const char* services;
    int clients;
  } want[] = {
      {"all", "node\xEF\xBF\xBD server.js", "web.service", 2},
      {"local", "node\xEF\xBF\xBD server.js", "web.service", 0},
      {"local", "node\xEF\xBF\xBD server.js", "web.service", 0},
      {"network", "", "", 0},
      {"local", "", "", 0},
  };
  for (std::size_t i = 0; i < ls.size(); ++i) {
    EXPECT_EQ(ls[i].Exposure, want[i].exposure) << i;
    EXPECT_EQ(ls[i].Cmdline, want[i].cmdline) << i;
    EXPECT_EQ(ls[i].Services, want[i].services) << i;
    EXPECT_EQ(ls[i].Clients, want[i].clients) << i;
  }
}

// Without counts carried from an earlier discovery, an unreadable table
// counts nothing, and the reason comes back for the log.
TEST(Describe, AnUnreadableConnectionTableIsTold) {
  FakeDetails src;
  src.conns = std::unexpected(std::string("socket table error 87"));
  std::vector<Listener> ls = {listener("TCP", "0.0.0.0", 80, 7)};
  const auto told = describe(ls, src);
  EXPECT_EQ(ls[0].Clients, 0);
  ASSERT_TRUE(told);
  EXPECT_NE(told->find("socket table error 87"), std::string::npos) << *told;
}

TEST(Describe, NoConnectionTableReadWithoutATcpListener) {
  FakeDetails src;
  std::vector<Listener> ls = {listener("UDP", "0.0.0.0", 53, 7)};
  describe(ls, src);
  EXPECT_EQ(src.connectionReads, 0);
  EXPECT_EQ(ls[0].Exposure, "all");
}

// The project is read once in a process's life, however many cycles see it;
// a parent that runs a runtime is named by its script.
TEST(Describe, OwnersProjectOncePerLifeAndTheirParent) {
  testing::TempFolder tmp("owners");
  const auto app = tmp.path / "shop";
  std::filesystem::create_directories(app);
  const auto name = [&](const char* n) {
    std::ofstream(app / "package.json") << "{\"name\":\"" << n << "\"}";
  };
  FakeDetails src;
  src.folders = {{100, pathToUtf8(app)}};
  src.lines = {{50, "node /usr/lib/node_modules/nodemon/bin/nodemon.js server.js"}};
  src.parentList = {{100, {50, "node"}}, {200, {60, "bash"}}};
  std::vector<Listener> ls = {listener("TCP", "127.0.0.1", 3000, 100),
                              listener("TCP", "127.0.0.1", 3001, 100),
                              listener("TCP", "127.0.0.1", 8080, 200)};
  for (Listener& l : ls) l.Process = "node";
  ls[0].StartTime = ls[1].StartTime = 7;
  ClientCounts counts;
  OwnerMemory owners;
  struct {
    const char* fileSays;
    std::uint64_t started;
    const char* want;
  } cycles[] = {{"shop-api", 7, "shop-api"}, {"renamed", 7, "shop-api"}, {"renamed", 8, "renamed"}};
  for (const auto& c : cycles) {
    name(c.fileSays);
    ls[0].StartTime = ls[1].StartTime = c.started;
    describe(ls, src, counts, owners);
    for (int i : {0, 1}) {
      EXPECT_EQ(ls[i].Project, c.want) << c.fileSays << " " << c.started;
      EXPECT_EQ(ls[i].Cwd, pathToUtf8(app));
      EXPECT_EQ(ls[i].ParentPID, 50);
      EXPECT_EQ(ls[i].ParentName, "nodemon");
    }
  }
  EXPECT_EQ(ls[2].Cwd, "");
  EXPECT_EQ(ls[2].Project, "");
  EXPECT_EQ(ls[2].ParentPID, 60);
  EXPECT_EQ(ls[2].ParentName, "bash");
}

// The working folder of a process is read only where the platform allows
// it, asked once per process life (ID and start time), with whether the
// process runs services; a refused process is never read.
TEST(Describe, WorkingFoldersOnlyWhereAllowedAskedOncePerLife) {
  FakeDetails src;
  src.folders = {{100, "/home/me/app"}, {200, "/srv/svc"}, {300, "/home/other"}, {400, "/tmp/x"}};
  src.names = {{200, "Spooler"}};
  src.memoryDenied = {300};
  std::vector<Listener> ls = {listener("TCP", "127.0.0.1", 3000, 100),
                              listener("TCP", "0.0.0.0", 135, 200),
                              listener("TCP", "0.0.0.0", 8080, 300),
                              listener("TCP", "0.0.0.0", 9000, 400)};
  ls[0].StartTime = 11;
  ls[1].StartTime = 22;
  ls[2].StartTime = 33;  // process 400's start could not be read: 0
  ClientCounts counts;
  OwnerMemory owners;
  for (int cycle = 0; cycle < 3; ++cycle) describe(ls, src, counts, owners);
  // Process 100 restarted under the same ID: asked again.
  ls[0].StartTime = 12;
  describe(ls, src, counts, owners);

  EXPECT_EQ(ls[0].Cwd, "/home/me/app");
  EXPECT_EQ(ls[1].Cwd, "") << "a process that runs services";
  EXPECT_EQ(ls[2].Cwd, "") << "a process the platform refuses";
  EXPECT_EQ(ls[3].Cwd, "/tmp/x");
  EXPECT_EQ(src.folderReads, (std::map<std::uint32_t, int>{{100, 4}, {400, 4}}));
  std::map<std::pair<std::uint32_t, bool>, int> asks;
  for (const auto& a : src.readAsks) ++asks[a];
  EXPECT_EQ(asks, (std::map<std::pair<std::uint32_t, bool>, int>{
                      {{100, false}, 2}, {{200, true}, 1}, {{300, false}, 1}, {{400, false}, 4}}));
}

// A row whose opener has ended keeps its socket's facts (exposure, clients)
// and gets nothing of the process now under its ID, which is not asked
// about; a live row of that same ID still is.
TEST(Describe, NothingOfTheProcessUnderAnEndedOpenersId) {
  FakeDetails src;
  src.lines = {{500, "newer --serve"}};
  src.names = {{500, "NewerService"}};
  src.folders = {{500, "/srv/newer"}};
  src.parentList = {{500, {1, "init"}}};
  src.conns = std::vector<EstablishedConnection>{conn({127, 0, 0, 1}, 3000)};
  Listener ended = listener("TCP", "127.0.0.1", 3000, 500);
  ended.OwnerEnded = true;
  std::vector<Listener> alone = {ended};
  describe(alone, src);
  EXPECT_TRUE(src.lineReads.empty());
  EXPECT_TRUE(src.askedServices.empty());
  EXPECT_TRUE(src.readAsks.empty());
  EXPECT_EQ(alone[0].Exposure, "local");
  EXPECT_EQ(alone[0].Clients, 1);
  EXPECT_EQ(alone[0].Cmdline, "");
  EXPECT_EQ(alone[0].Services, "");
  EXPECT_EQ(alone[0].Cwd, "");
  EXPECT_EQ(alone[0].ParentPID, 0);
  EXPECT_EQ(alone[0].ParentName, "");

  std::vector<Listener> both = {ended, listener("TCP", "127.0.0.1", 3001, 500)};
  describe(both, src);
  EXPECT_EQ(both[0].Cmdline, "");
  EXPECT_EQ(both[0].Services, "");
  EXPECT_EQ(both[0].Cwd, "");
  EXPECT_EQ(both[0].ParentPID, 0);
  EXPECT_EQ(both[1].Cmdline, "newer --serve");
  EXPECT_EQ(both[1].Services, "NewerService");
  EXPECT_EQ(both[1].ParentPID, 1);
}

TEST(ProcStatus, EffectiveUserId) {
  struct {
    const char* text;
    std::optional<std::uint32_t> want;
  } cases[] = {
      {"Name:\tnode\nUmask:\t0022\nUid:\t1000\t1001\t1000\t1001\nGid:\t100\t100\t100\t100\n", 1001},
      {"Uid:\t0\t0\t0\t0\n", 0},
      {"Uid:\t4294967294\t4294967294\t4294967294\t4294967294", 4294967294u},
      {"Name:\tx\n", std::nullopt},
      {"Uid:\t1000\n", std::nullopt},
      {"Uid:\tx\t0\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(effectiveUid(c.text), c.want) << c.text;
}

// A lookup that never ends (a project file on a hung file system) costs the
// scan one deadline; while helpers are stuck, later lookups wait for none.
TEST(Describe, AStuckProjectLookupHoldsUpNoScan) {
  struct Gate {
    std::mutex mu;
    std::condition_variable cv;
    bool open = false;
  };
  auto gate = std::make_shared<Gate>();
  const auto stuck = [gate] {
    std::unique_lock lock(gate->mu);
    gate->cv.wait(lock, [&] { return gate->open; });
    return std::string("late");
  };
  ProjectLookups lookups(std::chrono::milliseconds(200), 2);
  const auto timed = [&](auto lookup) {
    const auto start = std::chrono::steady_clock::now();
    auto got = lookups.find(lookup);
    return std::pair(got, std::chrono::steady_clock::now() - start);
  };
  auto [fast, fastTook] = timed([] { return std::string("shop-api"); });
  EXPECT_EQ(fast, "shop-api");
  auto [late, lateTook] = timed(stuck);
  EXPECT_EQ(late, "");  // given up: an empty project, kept
  EXPECT_GE(lateTook, std::chrono::milliseconds(200));
  EXPECT_EQ(timed(stuck).first, "");
  EXPECT_EQ(lookups.running(), 2);
  // Two helpers are stuck: no third starts, and nothing is waited for.
  auto [skipped, skippedTook] = timed([] { return std::string("never asked"); });
  EXPECT_EQ(skipped, std::nullopt);
  EXPECT_LT(skippedTook, std::chrono::milliseconds(200));
  {
    std::lock_guard lock(gate->mu);
    gate->open = true;
  }
  gate->cv.notify_all();
  for (int i = 0; i < 200 && lookups.running() > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(lookups.running(), 0);
  EXPECT_EQ(lookups.find([] { return std::string("again"); }), "again");
}

}  // namespace
}  // namespace kelvorn
