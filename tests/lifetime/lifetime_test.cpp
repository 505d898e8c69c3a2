// The kelvorn program's lifetime, from the outside.
#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/desktop_support.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A listening socket on 127.0.0.1 with a port the system picked.
struct Listening {
  int fd = -1;
  int port = 0;
  Listening() {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, 8);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~Listening() { close(); }
  void close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// A stranger on a port: answers every request with 200, as if it were the
// Kelvorn a key was meant for, and keeps every byte it receives.
class Stranger {
 public:
  Stranger() {
    thread_ = std::thread([this] { serve(); });
  }
  ~Stranger() {
    stop_ = true;
    thread_.join();
  }
  int port() const { return listening_.port; }
  std::string received() {
    std::lock_guard lock(mu_);
    return received_;
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{listening_.fd, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      int c = ::accept4(listening_.fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      std::string head;
      char buf[1024];
      pollfd q{c, POLLIN, 0};
      while (head.find("\r\n\r\n") == std::string::npos && ::poll(&q, 1, 2000) > 0) {
        ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        head.append(buf, static_cast<std::size_t>(n));
      }
      {
        std::lock_guard lock(mu_);
        received_ += head;
      }
      const std::string reply =
          "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
      (void)::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
      ::close(c);
    }
  }

  Listening listening_;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::string received_;
  std::thread thread_;
};

// The ID of a process that has ended and been reaped.
pid_t endedPid() {
  pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

int freePort() {
  Listening l;
  return l.port;
}

// Sends one request (with the key, when one is given) and returns the
// reply's status line, or empty text.
std::string request(int port, const std::string& path, const std::string& key = "") {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  std::string reply;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    std::string req = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                      "\r\nConnection: close\r\n";
    if (!key.empty()) req += "X-Kelvorn-Key: " + key + "\r\n";
    req += "\r\n";
    if (::send(fd, req.data(), req.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(req.size())) {
      char buf[512];
      ssize_t n;
      while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0)
        reply.append(buf, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return reply.substr(0, reply.find("\r\n"));
}

// One kelvorn process in a private world: its own data and home folders
// (or those of another, for a copy started by the same user), a PATH
// holding only the stand-in browsers, and its output kept in files.
class Kelvorn {
 public:
  explicit Kelvorn(const std::string& tag, int browserLifeMs = 0,
                   const Kelvorn* sameUser = nullptr) {
    root = kelvorn::testing::makeTempDir("life-" + tag);
    user = sameUser ? sameUser->user : root;
    records = root / "records";
    fs::create_directories(records);
    for (const char* name : {"google-chrome", "xdg-open"}) {
      kelvorn::testing::installStub(root / "bin", name);
    }
    lifeMs = browserLifeMs;
  }
  ~Kelvorn() {
    stop();
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  // Runs the next start as this account (root only): its folders become
  // that account's.
  void runAs(uid_t id) {
    account = id;
    for (const auto& e : fs::recursive_directory_iterator(root))
      if (::lchown(e.path().c_str(), id, id) != 0) ADD_FAILURE() << e.path();
    if (::chown(root.c_str(), id, id) != 0) ADD_FAILURE() << root;
  }

  void start(std::vector<std::string> args) {
    started = Clock::now();
    pid = ::fork();
    if (pid == 0) {
      ::setenv("PATH", (root / "bin").c_str(), 1);
      ::setenv("LOCALAPPDATA", (user / "local").c_str(), 1);
      ::setenv("HOME", (user / "home").c_str(), 1);
      ::setenv("USERPROFILE", (user / "home").c_str(), 1);
      ::setenv("ARGV_ECHO_DIR", records.c_str(), 1);
      ::setenv("ARGV_ECHO_SLEEP_MS", std::to_string(lifeMs).c_str(), 1);
      ::setenv("ARGV_ECHO_FDS", "1", 1);
      int out = ::open((root / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int err = ::open((root / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(out, 1);
      ::dup2(err, 2);
      if (account != 0 &&
          (::setgroups(0, nullptr) != 0 || ::setgid(account) != 0 || ::setuid(account) != 0))
        ::_exit(126);
      std::vector<char*> argv{const_cast<char*>(KELVORN_EXE)};
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(KELVORN_EXE, argv.data());
      ::_exit(127);
    }
  }

  // The exit status once the process has ended within the bound, measured
  // from its start.
  std::optional<int> waitExit(std::chrono::milliseconds bound) {
    auto until = started + bound;
    while (Clock::now() < until) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        ended = Clock::now();
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
  }

  bool running() {
    if (pid <= 0) return false;
    int status = 0;
    return ::waitpid(pid, &status, WNOHANG) == 0;
  }

  double secondsAlive() const { return std::chrono::duration<double>(ended - started).count(); }

  void stop() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      int status = 0;
      ::waitpid(pid, &status, 0);
      pid = -1;
    }
  }

  std::vector<std::string> logLines() const {
    std::ifstream in(user / "local" / "Kelvorn" / "kelvorn.log");
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }

  std::optional<std::vector<std::string>> browserArgs() const {
    return kelvorn::testing::recordedArgs(records, "google-chrome", 20s);
  }

  fs::path instanceFile(int port) const {
    return user / "local" / "Kelvorn" / ("instance-" + std::to_string(port) + ".json");
  }
  // The key of the instance file for the port, empty when there is none.
  std::string key(int port) const {
    std::ifstream in(instanceFile(port));
    std::stringstream ss;
    ss << in.rdbuf();
    std::smatch m;
    std::string text = ss.str();
    if (!std::regex_search(text, m, std::regex(R"re("key":"([0-9a-f]{64})")re"))) return {};
    return m[1];
  }
  std::string instanceText(int port) const {
    std::ifstream in(instanceFile(port));
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::string output(const char* which) const {
    std::ifstream in(root / which);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // The first line of standard output, waited for.
  std::string firstLine() const {
    auto until = Clock::now() + 20s;
    while (Clock::now() < until) {
      std::string out = output("stdout");
      if (auto nl = out.find('\n'); nl != std::string::npos) return out.substr(0, nl);
      std::this_thread::sleep_for(50ms);
    }
    return {};
  }

  fs::path root, user, records;
  pid_t pid = -1;
  int lifeMs = 0;
  uid_t account = 0;
  Clock::time_point started, ended;
};

bool waitListening(int port) {
  auto until = Clock::now() + 30s;
  while (Clock::now() < until) {
    if (!request(port, "/api/ping").empty()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

std::regex logLine(int port) {
  std::string version;
  for (const char c : std::string(KELVORN_VERSION)) {
    if (c == '.') version += '\\';
    version += c;
  }
  return std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} Kelvorn )" + version +
                    R"( on 127\.0\.0\.1:)" + std::to_string(port));
}

// The window's six arguments. The first opens a page of the user's own in
// the data folder, which sends the window to the keyed address: the key is
// on no command line. Checks the page while it is there (it goes once a
// keyed request came after it); returns the page's path.
fs::path expectWindowArgs(const Kelvorn& k, int port, const std::string& key,
                          const std::vector<std::string>& args) {
  const fs::path data = k.user / "local" / "Kelvorn";
  EXPECT_EQ(6u, args.size());
  if (args.size() != 6) return {};
  EXPECT_EQ((std::vector<std::string>{
                "--user-data-dir=" + (data / "window").string(), "--window-size=1500,940",
                "--no-first-run", "--no-default-browser-check", "--disable-features=Translate"}),
            std::vector<std::string>(args.begin() + 1, args.end()));
  const std::string prefix = "--app=file://" + data.string() + "/";
  EXPECT_TRUE(args[0].starts_with(prefix)) << args[0];
  const std::string name = args[0].substr(std::min(prefix.size(), args[0].size()));
  EXPECT_TRUE(std::regex_match(name, std::regex(R"(window-\d+-\d+\.html)"))) << name;
  for (const auto& a : args) EXPECT_EQ(std::string::npos, a.find(key)) << a;
  std::ifstream in(data / name);
  std::stringstream text;
  text << in.rdbuf();
  if (in) {
    EXPECT_NE(std::string::npos, text.str().find("location.replace(\"http://127.0.0.1:" +
                                                 std::to_string(port) + "/#k=" + key + "\")"))
        << text.str();
  }
  return data / name;
}

// The page goes once a keyed request has come after it.
bool pageGoesAfterAKeyedRequest(const fs::path& page, int port, const std::string& key) {
  auto until = Clock::now() + 10s;
  while (Clock::now() < until) {
    request(port, "/api/ping", key);
    if (!fs::exists(page)) return true;
    std::this_thread::sleep_for(200ms);
  }
  return false;
}

TEST(Lifetime, HeadlessPrintsTheKeyedAddressFirstAndTheKeyGuardsTheInterface) {
  int port = freePort();
  Kelvorn k("headless");
  k.start({"-headless", "-port", std::to_string(port)});
  std::string line = k.firstLine();
  ASSERT_TRUE(waitListening(port));
  std::string key = k.key(port);
  ASSERT_EQ(64u, key.size()) << k.instanceText(port);
  EXPECT_EQ("http://127.0.0.1:" + std::to_string(port) + "/#k=" + key, line);
  EXPECT_TRUE(std::regex_match(k.instanceText(port),
                               std::regex(R"(\{"pid":)" + std::to_string(k.pid) + R"(,"port":)" +
                                          std::to_string(port) + R"(,"key":"[0-9a-f]{64}"\})")))
      << k.instanceText(port);
  struct stat st {};
  ASSERT_EQ(0, ::stat(k.instanceFile(port).c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777u);
  // The data folder and the log are the user's alone.
  ASSERT_EQ(0, ::stat(k.instanceFile(port).parent_path().c_str(), &st));
  EXPECT_EQ(0700u, st.st_mode & 0777u);
  ASSERT_EQ(0, ::stat((k.instanceFile(port).parent_path() / "kelvorn.log").c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777u);
  EXPECT_EQ("HTTP/1.1 200 OK", request(port, "/api/ping", key));
  EXPECT_EQ("HTTP/1.1 403 Forbidden", request(port, "/api/ping"));
  EXPECT_EQ("HTTP/1.1 403 Forbidden", request(port, "/api/ping", std::string(64, '0')));
  EXPECT_EQ("HTTP/1.1 200 OK", request(port, "/"));

  // Ended from outside: the file goes with the process.
  ::kill(k.pid, SIGTERM);
  ASSERT_TRUE(k.waitExit(30s));
  EXPECT_FALSE(fs::exists(k.instanceFile(port)));

  // A later run on the same port has a new key.
  k.start({"-headless", "-port", std::to_string(port)});
  ASSERT_TRUE(waitListening(port));
  std::string next = k.firstLine();
  EXPECT_NE(line, next);
  EXPECT_EQ("HTTP/1.1 403 Forbidden", request(port, "/api/ping", key));
}

// With port 0 the system picks the port, and everything names the port
// actually bound: the first line, the instance file and the guard's address.
TEST(Lifetime, PortZeroNamesTheBoundPort) {
  Kelvorn k("port-zero");
  k.start({"-headless", "-port", "0"});
  std::smatch m;
  std::string line = k.firstLine();
  ASSERT_TRUE(
      std::regex_match(line, m, std::regex(R"(http://127\.0\.0\.1:(\d+)/#k=([0-9a-f]{64}))")))
      << line;
  const int port = std::stoi(m[1]);
  ASSERT_NE(0, port);
  ASSERT_TRUE(waitListening(port));
  EXPECT_EQ(m[2].str(), k.key(port));
  EXPECT_EQ("HTTP/1.1 200 OK", request(port, "/api/ping", m[2].str()));
  auto lines = k.logLines();
  ASSERT_EQ(1u, lines.size());
  EXPECT_TRUE(std::regex_match(lines[0], logLine(port))) << lines[0];
  ::kill(k.pid, SIGTERM);
  ASSERT_TRUE(k.waitExit(30s));
}

TEST(Lifetime, SecondCopyOpensTheFirstCopysWindowWithItsKeyAndEnds) {
  int port = freePort();
  Kelvorn first("first");
  first.start({"-headless", "-port", std::to_string(port)});
  ASSERT_TRUE(waitListening(port));
  std::string key = first.key(port);
  ASSERT_FALSE(key.empty());

  Kelvorn second("second", 0, &first);
  second.start({"-port=" + std::to_string(port)});
  auto status = second.waitExit(15s);
  ASSERT_TRUE(status) << "the second copy kept running";
  std::printf("second copy ended %.2f s after start\n", second.secondsAlive());
  EXPECT_EQ(0, *status);
  auto args = second.browserArgs();
  ASSERT_TRUE(args);
  const fs::path page = expectWindowArgs(second, port, key, *args);
  EXPECT_TRUE(fs::exists(page)) << "the second start's page is left for the window";
  EXPECT_TRUE(pageGoesAfterAKeyedRequest(page, port, key));

  // The first copy serves on, with its one log line, its file and no window.
  EXPECT_TRUE(first.running());
  EXPECT_EQ("HTTP/1.1 200 OK", request(port, "/api/ping", key));
  EXPECT_EQ(key, first.key(port));
  auto lines = first.logLines();
  ASSERT_EQ(1u, lines.size());
  EXPECT_TRUE(std::regex_match(lines[0], logLine(port))) << lines[0];
  EXPECT_FALSE(kelvorn::testing::wasStarted(first.records, "google-chrome"));
}

// The message of a start whose port is taken: the first line, the holder,
// and a free port after it.
void expectTakenMessage(const std::string& out, int port, const std::string& holder) {
  const std::regex want("port " + std::to_string(port) +
                        " is in use by another program; start Kelvorn with -port N\n"
                        "It is held by " +
                        holder +
                        "\\.\n"
                        "Port ([0-9]+) is free: start Kelvorn with -port \\1\\.\n");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(out, m, want)) << out;
  EXPECT_GT(std::stoi(m[1]), port);
}

TEST(Lifetime, APortHeldByAnythingElseEndsWithAMessageAndNoWindow) {
  // Another program.
  {
    Listening other;
    Kelvorn k("held");
    k.start({"-port", std::to_string(other.port)});
    auto status = k.waitExit(15s);
    ASSERT_TRUE(status);
    EXPECT_EQ(1, *status);
    expectTakenMessage(k.output("stderr"), other.port,
                       "lifetime_test \\(PID " + std::to_string(::getpid()) + "\\)");
    EXPECT_FALSE(kelvorn::testing::wasStarted(k.records, "google-chrome"));
    EXPECT_TRUE(k.logLines().empty());
  }
  // Another user's Kelvorn (no file of ours names it), and our own file
  // gone stale: its key is not the one the running copy asks for.
  int port = freePort();
  Kelvorn other("other-user");
  other.start({"-headless", "-port", std::to_string(port)});
  ASSERT_TRUE(waitListening(port));
  for (bool staleFile : {false, true}) {
    Kelvorn k(staleFile ? "stale" : "no-file");
    if (staleFile) {
      fs::create_directories(k.instanceFile(port).parent_path());
      std::ofstream(k.instanceFile(port))
          << R"({"pid":1,"port":)" << port << R"(,"key":")" << std::string(64, 'a') << R"("})";
    }
    k.start({"-port", std::to_string(port)});
    auto status = k.waitExit(15s);
    ASSERT_TRUE(status) << staleFile;
    EXPECT_EQ(1, *status) << staleFile;
    expectTakenMessage(k.output("stderr"), port, "kelvorn \\(PID [0-9]+\\)");
    EXPECT_FALSE(kelvorn::testing::wasStarted(k.records, "google-chrome")) << staleFile;
  }
  EXPECT_TRUE(other.running());
}

// A headless start never opens a window: finding the user's own copy, it
// prints that copy's keyed address as its first line and ends.
TEST(Lifetime, HeadlessSecondCopyPrintsTheFirstCopysAddressAndOpensNoWindow) {
  int port = freePort();
  Kelvorn first("headless-first");
  first.start({"-headless", "-port", std::to_string(port)});
  ASSERT_TRUE(waitListening(port));
  const std::string address = first.firstLine();
  ASSERT_FALSE(first.key(port).empty());

  Kelvorn second("headless-second", 0, &first);
  second.start({"-headless", "-port", std::to_string(port)});
  auto status = second.waitExit(15s);
  ASSERT_TRUE(status) << "the second copy kept running";
  EXPECT_EQ(0, *status);
  EXPECT_EQ(address + "\n", second.output("stdout"));
  EXPECT_EQ("", second.output("stderr"));
  EXPECT_FALSE(kelvorn::testing::wasStarted(second.records, "google-chrome"));
  EXPECT_TRUE(first.running());
}

// The key in an instance file goes nowhere but to the user's own running
// copy: a stale file, or one another account could have planted, ends the
// start with the port reported as taken, and a stranger on the port
// receives nothing bearing the key.
TEST(Lifetime, AStaleOrPlantedFileNeverSendsItsKeyToAStranger) {
  int realPort = freePort();
  Kelvorn real("real");
  real.start({"-headless", "-port", std::to_string(realPort)});
  ASSERT_TRUE(waitListening(realPort));
  const std::string realKey = real.key(realPort);
  ASSERT_FALSE(realKey.empty());

  enum Names { DeadProcess, TheRealCopy };
  enum Port { StrangersPort, RealCopysPort };
  enum Trust { OwnFolder, FolderAnyoneCanWrite, FileOfAnotherAccount };
  struct {
    const char* name;
    Names pid;
    Port port;
    Trust trust;
  } cases[] = {
      {"stale file, a stranger on the port", DeadProcess, StrangersPort, OwnFolder},
      {"the user's copy named, a stranger on this port", TheRealCopy, StrangersPort, OwnFolder},
      {"planted in a folder anyone can write, a stranger on the port", TheRealCopy, StrangersPort,
       FolderAnyoneCanWrite},
      {"the running copy's record in a folder anyone can write", TheRealCopy, RealCopysPort,
       FolderAnyoneCanWrite},
      {"the running copy's record owned by another account", TheRealCopy, RealCopysPort,
       FileOfAnotherAccount},
  };
  int n = 0;
  for (const auto& c : cases) {
    Stranger stranger;
    const int port = c.port == StrangersPort ? stranger.port() : realPort;
    const std::string key =
        c.port == StrangersPort ? std::string(64, static_cast<char>('a' + n)) : realKey;
    ++n;
    Kelvorn k("planted");
    fs::path file = k.instanceFile(port);
    fs::create_directories(file.parent_path());
    {
      std::ofstream out(file);
      out << R"({"pid":)" << (c.pid == DeadProcess ? endedPid() : real.pid) << R"(,"port":)" << port
          << R"(,"key":")" << key << R"("})";
    }
    ::chmod(file.c_str(), 0600);
    if (c.trust == FolderAnyoneCanWrite) ::chmod(file.parent_path().c_str(), 0777);
    if (c.trust == FileOfAnotherAccount) {
      ASSERT_EQ(0, ::chown(file.c_str(), 65534, 65534));
    }

    k.start({"-port", std::to_string(port)});
    auto status = k.waitExit(15s);
    ASSERT_TRUE(status) << c.name;
    EXPECT_EQ(1, *status) << c.name;
    SCOPED_TRACE(c.name);
    // The holder is the stranger or the real copy, as the case puts it; a
    // folder or file another account may have written is refused before
    // the port is tried.
    if (c.trust == OwnFolder) {
      expectTakenMessage(k.output("stderr"), port, "(?:lifetime_test|kelvorn) \\(PID [0-9]+\\)");
    } else {
      EXPECT_NE(std::string::npos, k.output("stderr").find("so Kelvorn will not use it"))
          << k.output("stderr");
    }
    EXPECT_FALSE(kelvorn::testing::wasStarted(k.records, "google-chrome")) << c.name;
    EXPECT_EQ(std::string::npos, stranger.received().find(key))
        << c.name << ": the stranger received\n"
        << stranger.received();
  }
  EXPECT_TRUE(real.running());
}

// A symbolic link planted as kelvorn.log is not followed: the file it
// points to is not appended to.
TEST(Lifetime, TheLogIsNeverWrittenThroughALink) {
  int port = freePort();
  Kelvorn k("log-link");
  fs::path log = k.user / "local" / "Kelvorn" / "kelvorn.log";
  fs::create_directories(log.parent_path());
  { std::ofstream(k.root / "theirs") << "theirs\n"; }
  fs::create_symlink(k.root / "theirs", log);
  k.start({"-headless", "-port", std::to_string(port)});
  ASSERT_TRUE(waitListening(port));
  ASSERT_FALSE(k.firstLine().empty());
  std::ifstream in(k.root / "theirs");
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ("theirs\n", ss.str());
}

// A data folder another account made (or may change) is refused before
// anything in it is used: its settings, its events and its log stay
// unread and unwritten, the start says why on standard error and ends with
// status 1. A FIFO planted in place of a file holds nothing up.
TEST(Lifetime, ADataFolderOfAnotherAccountIsRefusedAndAFifoHoldsNothingUp) {
  struct Case {
    const char* name;
    bool needsRoot;
    std::function<void(const fs::path&)> plant;
    const char* says;
  } cases[] = {
      {"writable by all", false, [](const fs::path& d) { ::chmod(d.c_str(), 0777); },
       "can be changed by other accounts (mode 0777)"},
      {"another account's", true,
       [](const fs::path& d) {
         ::chmod(d.c_str(), 0755);
         ASSERT_EQ(0, ::chown(d.c_str(), 65534, 65534));
       },
       "belongs to another account (user ID 65534)"},
  };
  for (const auto& c : cases) {
    if (c.needsRoot && ::geteuid() != 0) continue;
    int port = freePort();
    Kelvorn k("theirs");
    const fs::path data = k.user / "local" / "Kelvorn";
    fs::create_directories(data);
    { std::ofstream(data / "settings.json") << R"({"refreshSec":0})"; }
    { std::ofstream(data / "events.jsonl") << "planted\n"; }
    c.plant(data);
    k.start({"-headless", "-port", std::to_string(port)});
    auto status = k.waitExit(15s);
    ASSERT_TRUE(status) << c.name;
    EXPECT_EQ(1, *status) << c.name;
    const std::string err = k.output("stderr");
    EXPECT_NE(std::string::npos, err.find(c.says)) << c.name << ": " << err;
    EXPECT_EQ("", k.output("stdout")) << c.name;
    EXPECT_FALSE(fs::exists(data / "kelvorn.log")) << c.name;
    EXPECT_FALSE(fs::exists(k.instanceFile(port))) << c.name;
    std::error_code ec;
    fs::permissions(data, fs::perms::owner_all, ec);
  }

  // The user's own folder with a FIFO as its settings and history: the
  // start goes on with defaults and serves.
  int port = freePort();
  Kelvorn k("fifo");
  const fs::path data = k.user / "local" / "Kelvorn";
  fs::create_directories(data);
  for (const char* name : {"settings.json", "events.jsonl"})
    ASSERT_EQ(0, ::mkfifo((data / name).c_str(), 0600));
  k.start({"-headless", "-port", std::to_string(port)});
  ASSERT_TRUE(waitListening(port));
  EXPECT_EQ("HTTP/1.1 200 OK", request(port, "/api/ping", k.key(port)));
}

// The history keeps events about other accounts' sockets to a quarter of
// a file; what marks such an event is that its socket names no process.
// Kelvorn runs here as an account of its own (65534) while this test, as
// root, opens and closes listeners: each of their events in the history
// names PID 0 and no process, and Kelvorn's own port is not among them.
TEST(Lifetime, AnotherAccountsListenersAreWrittenAsAnotherAccounts) {
  if (::geteuid() != 0) GTEST_SKIP() << "running Kelvorn as another account needs root";
  Kelvorn k("other-account");
  const fs::path data = k.user / "local" / "Kelvorn";
  fs::create_directories(data);
  fs::create_directories(k.user / "home");
  fs::permissions(data, fs::perms::owner_all);
  { std::ofstream(data / "settings.json") << R"({"refreshSec":3})"; }
  k.runAs(65534);
  const int port = freePort();
  k.start({"-headless", "-port", std::to_string(port)});
  ASSERT_TRUE(waitListening(port)) << k.output("stderr");

  const auto history = [&] {
    std::ifstream in(data / "events.jsonl");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  };
  const auto waitFor = [&](const std::function<bool(const std::string&)>& done) {
    for (auto until = Clock::now() + 30s; Clock::now() < until; std::this_thread::sleep_for(200ms))
      if (done(history())) return true;
    return false;
  };
  ASSERT_TRUE(waitFor([](const std::string& h) {
    return h.find("first-scan") != std::string::npos;
  })) << history();

  // Three listeners of root's, each seen coming and going.
  std::vector<int> fds, ports;
  for (int i = 0; i < 3; ++i) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a));
    ASSERT_EQ(0, ::listen(fd, 8));
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    fds.push_back(fd);
    ports.push_back(ntohs(a.sin_port));
  }
  const auto linesOf = [&](int p, const std::string& kind) {
    const std::string h = history();
    const std::regex line("\"kind\":\"" + kind + "\",\"proto\":\"TCP\",\"port\":" +
                          std::to_string(p) + ",\"pid\":([0-9]+),\"process\":\"([^\"]*)\"");
    std::vector<std::pair<std::string, std::string>> owners;
    for (auto it = std::sregex_iterator(h.begin(), h.end(), line); it != std::sregex_iterator();
         ++it)
      owners.emplace_back((*it)[1], (*it)[2]);
    return owners;
  };
  const auto allSeen = [&](const std::string& kind) {
    return waitFor([&](const std::string&) {
      for (int p : ports)
        if (linesOf(p, kind).empty()) return false;
      return true;
    });
  };
  ASSERT_TRUE(allSeen("new")) << history();
  for (int fd : fds) ::close(fd);
  ASSERT_TRUE(allSeen("gone")) << history();

  for (int p : ports)
    for (const char* kind : {"new", "gone"})
      for (const auto& [pid, process] : linesOf(p, kind)) {
        EXPECT_EQ("0", pid) << kind << " " << p;
        EXPECT_EQ("", process) << kind << " " << p;
      }
  EXPECT_TRUE(linesOf(port, "new").empty()) << "Kelvorn's own port appears in its first scan";
}

// No browser at all: the start says so with the keyed address, as
// -headless prints it, and serves on.
TEST(Lifetime, WithoutABrowserTheStartSaysSoAndServesOn) {
  int port = freePort();
  Kelvorn k("no-browser");
  fs::remove_all(k.root / "bin");
  k.start({"-port", std::to_string(port)});
  ASSERT_TRUE(waitListening(port));
  const std::string key = k.key(port);
  auto until = Clock::now() + 10s;
  while (k.output("stderr").empty() && Clock::now() < until) std::this_thread::sleep_for(50ms);
  EXPECT_EQ("No browser could be started for Kelvorn's window.\nhttp://127.0.0.1:" +
                std::to_string(port) + "/#k=" + key + "\n",
            k.output("stderr"));
  std::this_thread::sleep_for(2s);
  EXPECT_TRUE(k.running());
  EXPECT_EQ("HTTP/1.1 200 OK", request(port, "/api/ping", key));
  for (const auto& e : fs::directory_iterator(k.user / "local" / "Kelvorn"))
    EXPECT_FALSE(e.path().filename().string().starts_with("window-")) << e.path();
}

TEST(Lifetime, TwoCopiesOnTwoPortsKeepTheirOwnFiles) {
  int portA = freePort(), portB = freePort();
  Kelvorn a("two-a");
  Kelvorn b("two-b", 0, &a);
  a.start({"-headless", "-port", std::to_string(portA)});
  b.start({"-headless", "-port", std::to_string(portB)});
  ASSERT_TRUE(waitListening(portA));
  ASSERT_TRUE(waitListening(portB));
  std::string keyA = a.key(portA), keyB = b.key(portB);
  ASSERT_FALSE(keyA.empty());
  ASSERT_FALSE(keyB.empty());
  EXPECT_NE(keyA, keyB);
  EXPECT_NE(std::string::npos, a.instanceText(portA).find("\"pid\":" + std::to_string(a.pid)));
  EXPECT_NE(std::string::npos, b.instanceText(portB).find("\"pid\":" + std::to_string(b.pid)));
  EXPECT_EQ("HTTP/1.1 200 OK", request(portA, "/api/ping", keyA));
  EXPECT_EQ("HTTP/1.1 200 OK", request(portB, "/api/ping", keyB));
  EXPECT_EQ("HTTP/1.1 403 Forbidden", request(portA, "/api/ping", keyB));
  b.stop();  // SIGKILL: nothing removes its file; the other copy's stays too
  EXPECT_EQ(keyA, a.key(portA));
}

TEST(Lifetime, TheBrowserInheritsNoneOfKelvornsDescriptors) {
  int port = freePort();
  Kelvorn k("fds", 60000);
  k.start({"-port", std::to_string(port)});
  ASSERT_TRUE(waitListening(port));
  // Connections open while the window starts, so there is something to
  // leak.
  ASSERT_TRUE(k.browserArgs());
  std::ifstream in(k.records / "google-chrome.fds");
  ASSERT_TRUE(in);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  for (const auto& l : lines) {
    EXPECT_EQ(std::string::npos, l.find("socket:")) << l;
    EXPECT_LE(std::stoi(l), 2) << l;
  }
  std::printf("the browser's descriptors: %zu (0-2 only)\n", lines.size());
}

TEST(Lifetime, ClosingTheWindowEndsTheProgramAShortLivedChromeDoesNot) {
  int quickPort = freePort();
  int closedPort = freePort();
  // A Chrome that only handed the address to a running Chrome ends at once;
  // one that held the window ends when the user closes it.
  Kelvorn quick("quick", 3000), closed("closed", 10000);
  quick.start({"-port", std::to_string(quickPort)});
  closed.start({"-port", std::to_string(closedPort)});

  auto status = closed.waitExit(20s);
  ASSERT_TRUE(status) << "closing the window did not end the program";
  EXPECT_EQ(0, *status);
  EXPECT_GT(closed.secondsAlive(), 10.0);
  // Ended by the signal itself, not by the next five-second tick after it.
  EXPECT_LT(closed.secondsAlive(), 14.0);
  std::printf("window closed after 10 s: ended %.2f s after start\n", closed.secondsAlive());

  // The window's end removed the instance file.
  EXPECT_FALSE(fs::exists(closed.instanceFile(closedPort)));

  // Long past its browser's end and two exit-watch ticks: still running.
  std::this_thread::sleep_until(quick.started + 16s);
  EXPECT_TRUE(quick.running());
  const fs::path page = expectWindowArgs(quick, quickPort, quick.key(quickPort),
                                         quick.browserArgs().value_or(std::vector<std::string>{}));
  EXPECT_TRUE(pageGoesAfterAKeyedRequest(page, quickPort, quick.key(quickPort)));
  // The browser's output went to browser.log, not to Kelvorn's streams.
  std::ifstream browserLog(quick.user / "local" / "Kelvorn" / "browser.log");
  std::stringstream logged;
  logged << browserLog.rdbuf();
  EXPECT_EQ("out\nerr\nout again\n", logged.str());
  EXPECT_EQ("", quick.output("stdout"));
  EXPECT_EQ("", quick.output("stderr"));

  // A second run appends its own line to the log.
  for (Kelvorn* k : {&quick, &closed}) {
    auto lines = k->logLines();
    ASSERT_EQ(1u, lines.size());
  }
  quick.stop();
  quick.lifeMs = 0;
  quick.start({"-headless", "-port", std::to_string(quickPort)});
  ASSERT_TRUE(waitListening(quickPort));
  auto lines = quick.logLines();
  ASSERT_EQ(2u, lines.size());
  for (const auto& l : lines) EXPECT_TRUE(std::regex_match(l, logLine(quickPort))) << l;
}

TEST(Heartbeat, WithoutPingsTheProgramEndsAfterFortyFiveSeconds) {
  int silentPort = freePort();
  int pingedPort = freePort();
  Kelvorn silent("silent"), pinged("pinged");
  silent.start({"-port", std::to_string(silentPort)});
  pinged.start({"-port", std::to_string(pingedPort)});
  ASSERT_TRUE(waitListening(pingedPort));
  std::this_thread::sleep_until(pinged.started + 20s);
  ASSERT_EQ("HTTP/1.1 200 OK", request(pingedPort, "/api/ping", pinged.key(pingedPort)));
  auto pingTime = Clock::now();

  auto status = silent.waitExit(60s);
  ASSERT_TRUE(status) << "no end without pings";
  EXPECT_EQ(0, *status);
  // The last ping was the start (whole seconds), and the watch looks every
  // five seconds: the end comes between 45 and about 51 seconds later.
  EXPECT_GE(silent.secondsAlive(), 44.5);
  EXPECT_LE(silent.secondsAlive(), 53.0);
  std::printf("no pings: ended %.2f s after start\n", silent.secondsAlive());

  status = pinged.waitExit(90s);
  ASSERT_TRUE(status);
  EXPECT_EQ(0, *status);
  double sincePing = std::chrono::duration<double>(pinged.ended - pingTime).count();
  EXPECT_GE(sincePing, 44.5);
  EXPECT_LE(sincePing, 53.0);
  std::printf("one ping at 20 s: ended %.2f s after it\n", sincePing);
}

}  // namespace
