// -scan-once, -who and -why of the real program, from the outside: a helper
// process listens on 0.0.0.0 with a marker in its command line, this test
// connects two clients to it, and kelvorn must tell all of that.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/prometheus_reader.h"
#include "core/types.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
constexpr const char* kMarker = "oneshot-marker-7d41";

struct Result {
  int status = -1;
  std::string out;
};

// Runs a program to its end with its standard output captured.
Result run(std::vector<std::string> args, int stdinFd = -1) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);  // the usage listings
  if (stdinFd >= 0) posix_spawn_file_actions_adddup2(&fa, stdinFd, 0);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(out[1]);
  Result r;
  char buf[4096];
  for (ssize_t n; spawned == 0 && (n = ::read(out[0], buf, sizeof buf)) > 0;) {
    r.out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  if (spawned == 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    r.status = WEXITSTATUS(status);
  }
  return r;
}

fs::path makeTempDir() {
  std::random_device rd;
  auto dir = fs::temp_directory_path() /
             ("kelvorn-oneshot-" + std::to_string(rd()) + std::to_string(rd()));
  fs::create_directories(dir);
  return dir;
}

int connectTo(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int freePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

// The helper server with two connected clients, and kelvorn's folders
// redirected for the whole suite.
class OneShot : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root = makeTempDir();
    ::setenv("LOCALAPPDATA", (root / "local").c_str(), 1);
    ::setenv("USERPROFILE", (root / "home").c_str(), 1);
    ::setenv("HOME", (root / "home").c_str(), 1);

    int in[2], out[2];
    ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    std::string exe = KELVORN_LISTEN_HELPER, marker = kMarker, spaced = "two words";
    char* argv[] = {exe.data(), marker.data(), spaced.data(), nullptr};
    ASSERT_EQ(posix_spawn(&helper, argv[0], &fa, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    helperStdin = in[1];
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    port = std::stoi(line);
    clients[0] = connectTo(port);
    clients[1] = connectTo(port);
    ASSERT_GE(clients[0], 0);
    ASSERT_GE(clients[1], 0);
  }

  static void TearDownTestSuite() {
    for (int fd : clients) {
      if (fd >= 0) ::close(fd);
    }
    if (helperStdin >= 0) ::close(helperStdin);  // the helper ends
    int status = 0;
    if (helper > 0) ::waitpid(helper, &status, 0);
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  static inline fs::path root;
  static inline pid_t helper = -1;
  static inline int helperStdin = -1;
  static inline int port = 0;
  static inline int clients[2] = {-1, -1};
};

TEST_F(OneShot, ScanOnceTellsExposureClientsAndCommandLine) {
  Result r = run({KELVORN_EXE, "-scan-once"});
  ASSERT_EQ(r.status, 0);
  const auto doc = nlohmann::ordered_json::parse(r.out);
  const nlohmann::ordered_json* found = nullptr;
  for (const auto& row : doc.at("rows")) {
    if (row.at("port") == port && row.at("pid") == helper) found = &row;
  }
  ASSERT_NE(found, nullptr) << r.out;
  const auto& row = *found;
  EXPECT_EQ(row.at("exposure"), "all");
  EXPECT_EQ(row.at("clients"), 2);
  const std::string cmdline = row.at("cmdline");
  EXPECT_NE(cmdline.find(std::string(" ") + kMarker + " \"two words\""), std::string::npos)
      << cmdline;
  EXPECT_EQ(row.at("services"), "");  // a test process runs in no service
  // The keys added over time follow "firstSeen", in this order.
  std::vector<std::string> keys;
  for (const auto& [k, v] : row.items()) keys.push_back(k);
  ASSERT_GE(keys.size(), 11u);
  EXPECT_EQ(std::vector<std::string>(keys.end() - 11, keys.end()),
            (std::vector<std::string>{"firstSeen", "exposure", "cmdline", "services", "clients",
                                      "sharedWith", "cwd", "project", "parentPid", "parentName",
                                      "cert"}));
}

TEST_F(OneShot, WhoPrintsTheListenerOfItsPort) {
  Result r = run({KELVORN_EXE, "-who", std::to_string(port)});
  EXPECT_EQ(r.status, 0);
  const std::string pid = std::to_string(helper);
  for (const std::string& want :
       {"TCP port " + std::to_string(port) + "\n", std::string("  address         0.0.0.0\n"),
        std::string("  exposure        all networks\n"), "  pid             " + pid + "\n",
        std::string("  process         kelvorn_listen_"), std::string(kMarker),
        std::string("  clients         2\n"), std::string("  health          ok, "),
        std::string("  title           Helper\n")}) {
    EXPECT_NE(r.out.find(want), std::string::npos) << want << " in:\n" << r.out;
  }
}

TEST_F(OneShot, WhoForAFreePortEndsWithStatusOne) {
  Result r = run({KELVORN_EXE, "--who=" + std::to_string(freePort())});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Nothing listens on port"), std::string::npos) << r.out;
  EXPECT_EQ(run({KELVORN_EXE, "-who", "http"}).status, 2);
  // Asked together, neither report is dropped silently: a command-line error.
  EXPECT_EQ(run({KELVORN_EXE, "-who", std::to_string(port), "-scan-once"}).status, 2);
}

TEST_F(OneShot, WhyExitsByTheVerdict) {
  Result held = run({KELVORN_EXE, "-why", std::to_string(port)});
  EXPECT_EQ(held.status, 1) << held.out;
  const std::string pid = "(PID " + std::to_string(helper) + ")";
  EXPECT_NE(held.out.find("TCP 0.0.0.0 port " + std::to_string(port) + ": not free\n"),
            std::string::npos)
      << held.out;
  EXPECT_NE(held.out.find(pid), std::string::npos) << held.out;
  Result freeOne = run({KELVORN_EXE, "--why=tcp/" + std::to_string(freePort())});
  EXPECT_EQ(freeOne.status, 0) << freeOne.out;
  EXPECT_NE(freeOne.out.find("is free: a program can use it.\n"), std::string::npos) << freeOne.out;
  Result nobody = run({KELVORN_EXE, "-who", std::to_string(freePort())});
  EXPECT_NE(nobody.out.find("Run kelvorn -why "), std::string::npos) << nobody.out;
  EXPECT_EQ(run({KELVORN_EXE, "-why", "tcp/0"}).status, 2);
  EXPECT_EQ(run({KELVORN_EXE, "-why", std::to_string(port), "-scan-once"}).status, 2);
}

// One line on standard output, whatever else the command line holds.
TEST_F(OneShot, VersionPrintsOneLineAndEndsParsing) {
  const std::string want = std::string("kelvorn ") + kelvorn::kVersion + " linux-x64\n";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{KELVORN_EXE, "-version"},
        std::vector<std::string>{KELVORN_EXE, "--version", "-who", "http", "-scan-once"}}) {
    Result r = run(args);
    EXPECT_EQ(r.status, 0) << args.size();
    EXPECT_EQ(r.out, want) << args.size();
  }
}

TEST_F(OneShot, PrometheusOutputParsesAndHoldsTheListener) {
  Result r = run({KELVORN_EXE, "-scan-once", "-format", "prometheus"});
  ASSERT_EQ(r.status, 0);
  const auto e = kelvorn::test::parseExposition(r.out);
  ASSERT_EQ(e.error, "") << r.out;
  const kelvorn::test::Sample* up = nullptr;
  for (const auto* s : e.of("kelvorn_listener_up")) {
    if (s->labels.at("port") == std::to_string(port)) up = s;
  }
  ASSERT_NE(up, nullptr) << r.out;
  EXPECT_EQ(up->value, 1);
  EXPECT_EQ(up->labels.at("pid"), std::to_string(helper));
  EXPECT_EQ(up->labels.at("proto"), "TCP");
  EXPECT_EQ(up->labels.at("exposure"), "all");
  bool counted = false;
  for (const auto* s : e.of("kelvorn_listener_clients")) {
    if (s->labels == up->labels) counted = s->value == 2;
  }
  EXPECT_TRUE(counted) << r.out;
  ASSERT_EQ(e.of("kelvorn_scan_error").size(), 1u);
  EXPECT_EQ(e.of("kelvorn_scan_error")[0]->value, 0);
  EXPECT_EQ(run({KELVORN_EXE, "-format", "prometheus"}).status, 2);
}

// -history prints the history files without scanning; the one-shot modes
// write none.
TEST_F(OneShot, HistoryPrintsTheFilesAndTheOneShotModesWriteNone) {
  const fs::path data = root / "local" / "Kelvorn";
  for (const auto& args : {std::vector<std::string>{KELVORN_EXE, "-scan-once"},
                           {KELVORN_EXE, "-who", std::to_string(port)},
                           {KELVORN_EXE, "-why", std::to_string(freePort())}}) {
    run(args);
    EXPECT_FALSE(fs::exists(data / "events.jsonl")) << args[1];
  }
  EXPECT_EQ(run({KELVORN_EXE, "-history"}).status, 1) << "no history";

  ::setenv("TZ", "UTC", 1);
  fs::create_directories(data);
  std::ofstream(data / "events.1.jsonl", std::ios::binary)
      << R"j({"time":1741357509,"level":"info","text":"New: Vite on TCP port 3000 (node)","kind":"new","proto":"TCP","port":3000,"pid":7,"process":"node","quiet":false})j"
      << "\n";
  std::ofstream(data / "events.jsonl", std::ios::binary)
      << "not an event\n"
      << R"j({"time":1741357510,"level":"alert","text":"Gone: mDNS on UDP port 5353 (avahi)","kind":"gone","proto":"UDP","port":5353,"pid":9,"process":"avahi","quiet":false})j"
      << "\n"
      << R"j({"time":1741357511,"level":"alert","text":"torn)j";
  struct {
    std::vector<std::string> args;
    int status;
    std::string out;
  } cases[] = {
      {{KELVORN_EXE, "-history"},
       0,
       "2025/03/07 14:25:09 info New: Vite on TCP port 3000 (node)\n"
       "2025/03/07 14:25:10 alert Gone: mDNS on UDP port 5353 (avahi)\n"},
      {{KELVORN_EXE, "-history", "5353"},
       0,
       "2025/03/07 14:25:10 alert Gone: mDNS on UDP port 5353 (avahi)\n"},
      {{KELVORN_EXE, "--history=3000"},
       0,
       "2025/03/07 14:25:09 info New: Vite on TCP port 3000 (node)\n"},
      {{KELVORN_EXE, "-history", "4444"}, 1, ""},
      {{KELVORN_EXE, "-history", "port"}, 2, ""},
      {{KELVORN_EXE, "-history", "-scan-once"}, 2, ""},
      {{KELVORN_EXE, "-history", "-who", "80"}, 2, ""},
  };
  for (const auto& c : cases) {
    Result r = run(c.args);
    EXPECT_EQ(r.status, c.status) << c.args.back();
    if (c.status != 2) {
      EXPECT_EQ(r.out, c.out) << c.args.back();
    }
  }
  ::unsetenv("TZ");
  fs::remove_all(data);
}

}  // namespace
