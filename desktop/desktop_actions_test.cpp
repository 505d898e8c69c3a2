#include "desktop/desktop_actions.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "core/text.h"
#include "sockets/start_time.h"
#include "tests/support/desktop_support.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#endif

namespace kelvorn {
namespace {

namespace fs = std::filesystem;

TEST(TaskkillOutcome, TheSystemDecidesARefusalWhateverTheLanguage) {
  using Run = std::expected<RunResult, std::string>;
  enum Access { NotAsked, Allowed, Denied };
  struct {
    const char* name;
    Run run;
    Access access;     // what the system answers, and whether it is asked
    const char* want;  // nullptr: success
  } cases[] = {
      {"success", RunResult{0, "SUCCESS: The process with PID 1234 has been terminated.\r\n"},
       NotAsked, nullptr},
      {"denied",
       RunResult{1,
                 "ERROR: The process with PID 1234 could not be terminated.\r\nReason: Access is "
                 "denied.\r\n"},
       Denied, kAccessDeniedText},
      {"denied, German",
       RunResult{1,
                 "FEHLER: Der Prozess mit PID 1234 konnte nicht beendet werden.\r\nUrsache: "
                 "Zugriff verweigert\r\n"},
       Denied, kAccessDeniedText},
      {"denied, no output", RunResult{1, ""}, Denied, kAccessDeniedText},
      {"taskkill's words alone do not decide", RunResult{1, "  ACCESS IS DENIED  "}, Allowed,
       "ACCESS IS DENIED"},
      {"other output, trimmed, case kept",
       RunResult{128, "\r\n ERROR: The process \"99999\" not found.\r\n"}, Allowed,
       "ERROR: The process \"99999\" not found."},
      {"several lines", RunResult{1, "line one\nLine two\n"}, Allowed, "line one\nLine two"},
      {"no output", RunResult{5, " \r\n"}, Allowed, "taskkill ended with exit status 5"},
      {"not started",
       std::unexpected(std::string("could not start \"taskkill.exe\": program not found")),
       NotAsked, "could not start \"taskkill.exe\": program not found"},
  };
  // An elevated Kelvorn is told the process is protected instead of being
  // told to run as administrator; every other answer is the same.
  for (bool elevated : {false, true}) {
    for (const auto& c : cases) {
      bool asked = false;
      auto got = taskkillOutcome(
          c.run,
          [&] {
            asked = true;
            return c.access == Denied;
          },
          elevated);
      EXPECT_EQ(c.access != NotAsked, asked) << c.name;
      if (!c.want) {
        EXPECT_TRUE(got) << c.name;
        continue;
      }
      ASSERT_FALSE(got) << c.name;
      const std::string want = c.access == Denied && elevated
                                   ? "Windows denied access even to an administrator: this "
                                     "process is protected"
                                   : c.want;
      EXPECT_EQ(want, got.error()) << c.name << (elevated ? ", elevated" : "");
    }
  }
  EXPECT_EQ(accessDeniedText(false),
            "Windows denied access. Run Kelvorn as administrator to end this process");
}

TEST(KillOutcome, MapsRefusalAndMissingProcess) {
  EXPECT_TRUE(killOutcome(1234, 0));
  EXPECT_EQ(kAccessDeniedText, killOutcome(1234, EPERM).error());
  EXPECT_EQ("no process with PID 1234 is running", killOutcome(1234, ESRCH).error());
}

#ifndef _WIN32
std::string errorText(const std::expected<void, EndFailure>& r) {
  return r ? "ok" : r.error().text;
}

TEST(EndProcess, EndsARealChildOnlyWhileItRunsTheScannedImage) {
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::pause();
    ::_exit(0);
  }
  auto held = HeldProcess::open(pid);
  ASSERT_TRUE(held) << held.error();
  EXPECT_TRUE(held->mayEnd()) << "a child of this account";
  auto img = held->image();
  ASSERT_TRUE(img) << img.error();
  ASSERT_FALSE(img->path.empty());
  ASSERT_FALSE(img->name.empty());

  // What a PID taken over by another program looks like: the image differs
  // from the scan's. Refused, and the process lives on.
  const std::string changed =
      "process " + std::to_string(pid) + " has changed since the last scan; scan again";
  auto started = held->startTime();
  ASSERT_TRUE(started) << started.error();
  ASSERT_NE(0u, *started);
  EXPECT_EQ(processStartTime(static_cast<std::uint32_t>(pid)), *started);
  const std::string reused = "that process has already ended; PID " + std::to_string(pid) +
                             " now belongs to another program";
  struct {
    ProcessImage scanned;
    std::uint64_t start;
    std::string want;
  } refusals[] = {
      {{img->path + "-old", img->name}, *started, changed},
      {{"", img->name + "x"}, 0, changed},
      // The same program, started at another time: a newer process.
      {*img, *started + 1, reused},
      {*img, *started - 1, reused},
  };
  for (const auto& c : refusals) {
    auto r = endProcess(pid, c.scanned, c.start);
    ASSERT_FALSE(r) << c.want;
    EXPECT_EQ(c.want, r.error().text);
    EXPECT_TRUE(r.error().refused);
  }
  int status = 0;
  EXPECT_EQ(0, ::waitpid(pid, &status, WNOHANG)) << "a refused end touched the process";

  auto r = endProcess(pid, *img, *started);
  EXPECT_EQ("ok", errorText(r));
  ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(SIGKILL, WTERMSIG(status));
  // Now reaped: gone, and a process held from before sees that too.
  EXPECT_EQ("no process with PID " + std::to_string(pid) + " is running",
            errorText(endProcess(pid, *img, *started)));
  EXPECT_FALSE(held->image());
  EXPECT_FALSE(held->startTime());
}

// A child that waits to be ended: it runs this test program, so every one
// of them has the same image.
pid_t startSleeper() {
  pid_t pid = fork();
  if (pid == 0) {
    ::pause();
    ::_exit(0);
  }
  return pid;
}

// The boot clock in the clock ticks of /proc/PID/stat.
std::uint64_t bootTicks() {
  timespec ts{};
  ::clock_gettime(CLOCK_BOOTTIME, &ts);
  const auto hz = static_cast<std::uint64_t>(::sysconf(_SC_CLK_TCK));
  return static_cast<std::uint64_t>(ts.tv_sec) * hz +
         static_cast<std::uint64_t>(ts.tv_nsec) * hz / 1'000'000'000u;
}

// Run as process 1 of a private PID namespace: a listed process ends, a new
// process of the same program is given its ID, and ending the listed one
// must leave the new one alone. Returns what went wrong, "" when nothing
// did, or "skip: why".
std::string reusedPidScenario() {
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
    return std::string("skip: cannot mount a private /proc: ") + std::strerror(errno);
  const pid_t listed = startSleeper();
  const std::uint64_t listedStart = processStartTime(static_cast<std::uint32_t>(listed));
  auto held = HeldProcess::open(listed);
  if (!held) return "open: " + held.error();
  auto img = held->image();
  if (!img) return "image: " + img.error();
  held = std::unexpected(std::string());  // a scan holds nothing open
  ::kill(listed, SIGKILL);
  ::waitpid(listed, nullptr, 0);

  // A process started within the same clock tick could not be told apart.
  while (bootTicks() <= listedStart + 1) ::usleep(1000);
  {
    std::ofstream last("/proc/sys/kernel/ns_last_pid");
    last << (listed - 1);
  }
  const pid_t newer = startSleeper();
  std::string failures;
  if (newer != listed) {
    failures = "the ID was not reused: " + std::to_string(newer);
  } else {
    auto r = endProcess(listed, *img, listedStart);
    if (r || !r.error().refused || r.error().text != reusedPidText(listed))
      failures += "end answered: " + errorText(r) + "\n";
    if (::waitpid(newer, nullptr, WNOHANG) != 0) failures += "the newer process was ended\n";
    // Its own start time ends it.
    const std::uint64_t newerStart = processStartTime(static_cast<std::uint32_t>(newer));
    if (newerStart == listedStart) failures += "both started at " + std::to_string(newerStart);
    if (auto ended = endProcess(newer, *img, newerStart); !ended)
      failures += "ending the newer process: " + ended.error().text + "\n";
  }
  ::kill(newer, SIGKILL);
  ::waitpid(newer, nullptr, 0);
  return failures;
}

TEST(EndProcess, RefusesAnIDThatPassedToANewerProcess) {
  if (::geteuid() != 0) GTEST_SKIP() << "a private PID namespace needs root";
  int fds[2];
  ASSERT_EQ(0, ::pipe2(fds, O_CLOEXEC));
  const pid_t outer = fork();
  ASSERT_GE(outer, 0);
  if (outer == 0) {
    ::close(fds[0]);
    std::string result;
    if (::unshare(CLONE_NEWPID | CLONE_NEWNS) != 0) {
      result = std::string("skip: unshare: ") + std::strerror(errno);
    } else if (pid_t init = fork(); init == 0) {
      result = reusedPidScenario();
      (void)!::write(fds[1], result.data(), result.size());
      ::_exit(0);
    } else {
      ::waitpid(init, nullptr, 0);
    }
    (void)!::write(fds[1], result.data(), result.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string result;
  char buf[512];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
    result.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  ::waitpid(outer, nullptr, 0);
  if (result.starts_with("skip: ")) GTEST_SKIP() << result;
  EXPECT_EQ("", result);
}

TEST(EndProcess, NeverWrapsAroundToAnotherProcessOrGroup) {
  // 2^32 + 1 would be PID 1 after truncation to pid_t.
  for (std::int64_t pid : {std::int64_t{4294967297}, std::int64_t{0x80000000}, std::int64_t{-1}}) {
    EXPECT_EQ("no process with PID " + std::to_string(pid) + " is running",
              errorText(endProcess(pid, {}, 0)))
        << pid;
  }
}
#endif

#ifdef _WIN32
// taskkill ends a held child that still runs the scanned image; the access
// check answers for a process of this account.
TEST(EndProcess, EndsAHeldChildThroughTaskkill) {
  auto dir = kelvorn::testing::makeTempDir("end");
  kelvorn::testing::setEnv("ARGV_ECHO_DIR", pathToUtf8(dir));
  kelvorn::testing::setEnv("ARGV_ECHO_SLEEP_MS", "600000");
  auto child = startProgram(pathToUtf8(kelvorn::testing::echoProgram()), {});
  kelvorn::testing::setEnv("ARGV_ECHO_SLEEP_MS", "");
  kelvorn::testing::setEnv("ARGV_ECHO_DIR", "");
  ASSERT_TRUE(child) << child.error();
  const std::int64_t pid = child->pid();
  // Whatever goes wrong below, the child does not stay behind.
  struct Reaper {
    std::int64_t pid;
    ~Reaper() {
      if (HANDLE h = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid))) {
        TerminateProcess(h, 0);
        CloseHandle(h);
      }
    }
  } reaper{pid};

  auto held = HeldProcess::open(pid);
  ASSERT_TRUE(held) << held.error();
  EXPECT_TRUE(held->mayEnd());
  auto img = held->image();
  ASSERT_TRUE(img) << img.error();
  auto started = held->startTime();
  ASSERT_TRUE(started) << started.error();
  auto r = endProcess(pid, *img, *started);
  EXPECT_TRUE(r) << r.error().text;
  if (r) child->wait();
  fs::remove_all(dir);
}
#endif

TEST(SameImage, PathFirstNameWhenNoPathWasKnown) {
  struct {
    ProcessImage now, scanned;
    bool want;
  } cases[] = {
      {{"/opt/a/web", "web"}, {"/opt/a/web", "web"}, true},
      {{"/opt/a/web", "web"}, {"/opt/b/web", "web"}, false},
      {{"/opt/a/web", "other"}, {"/opt/a/web", "web"}, true},
      {{"", "web"}, {"/opt/a/web", "web"}, false},
      {{"/opt/a/web", "web"}, {"", "web"}, true},
      {{"/opt/a/web", "web2"}, {"", "web"}, false},
      {{"", ""}, {"", ""}, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.want, sameImage(c.now, c.scanned)) << c.now.path << "|" << c.scanned.path;
}

TEST(LocalPath, OnlyFullPathsOnLocalDisks) {
  struct {
    const char* path;
    bool windows, posix;
  } cases[] = {
      {"C:\\Program Files\\App\\app.exe", true, false},
      {"d:\\", true, false},
      {"C:", false, false},
      {"C:app.exe", false, false},
      {"C:/Program Files", false, false},
      {"\\\\server\\share\\x.exe", false, false},
      {"\\\\?\\C:\\x.exe", false, false},
      {"\\\\.\\PhysicalDrive0", false, false},
      {"\\Windows\\x.exe", false, false},
      {"1:\\x", false, false},
      {"app.exe", false, false},
      {"..\\x", false, false},
      {"/usr/bin/app", false, true},
      {"//server/share", false, true},
      {"usr/bin/app", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.windows, isLocalAbsolutePath(c.path, PathRules::Windows)) << c.path;
    EXPECT_EQ(c.posix, isLocalAbsolutePath(c.path, PathRules::Linux)) << c.path;
  }
}

TEST(ExplorerCommandLine, ThePathIsAlwaysOneQuotedItem) {
  const std::string explorer = "C:\\Windows\\explorer.exe";
  struct {
    const char* path;
    bool select;
    const char* want;
  } cases[] = {
      {"C:\\tools\\a,b\\srv.exe", true,
       "\"C:\\Windows\\explorer.exe\" /select,\"C:\\tools\\a,b\\srv.exe\""},
      {"C:\\Program Files\\App\\app.exe", true,
       "\"C:\\Windows\\explorer.exe\" /select,\"C:\\Program Files\\App\\app.exe\""},
      {"C:\\my tools\\a,b\\srv.exe", true,
       "\"C:\\Windows\\explorer.exe\" /select,\"C:\\my tools\\a,b\\srv.exe\""},
      {"C:\\x,\\root,\\srv.exe", true,
       "\"C:\\Windows\\explorer.exe\" /select,\"C:\\x,\\root,\\srv.exe\""},
      {"C:\\tools\\srv.exe", true, "\"C:\\Windows\\explorer.exe\" /select,\"C:\\tools\\srv.exe\""},
      {"C:\\tools\\a,b", false, "\"C:\\Windows\\explorer.exe\" \"C:\\tools\\a,b\""},
      {"C:\\my tools", false, "\"C:\\Windows\\explorer.exe\" \"C:\\my tools\""},
      {"C:\\", false, "\"C:\\Windows\\explorer.exe\" \"C:\\\""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.want, explorerCommandLine(explorer, c.path, c.select)) << c.path;
}

TEST(FileUri, PercentEncodesAllButTheSafeCharacters) {
  EXPECT_EQ("file:///home/a%20b/x%27%22%2C%5B%5D.txt", fileUri("/home/a b/x'\",[].txt"));
  EXPECT_EQ("file:///t/%C3%A9-_.~", fileUri("/t/\xc3\xa9-_.~"));
}

TEST(ShowInFolder, RefusesAnEmptyOrMissingPath) {
  EXPECT_EQ("no file location for this process (Windows hides it for protected services)",
            showInFolder("").error());
  auto dir = kelvorn::testing::makeTempDir("missing");
  std::string missing = pathToUtf8(dir / "nope" / "x.exe");
  EXPECT_EQ("file not found: " + missing, showInFolder(missing).error());
  fs::remove_all(dir);
}

#ifndef _WIN32
// The file manager stands in as xdg-open, gdbus and dbus-send that record
// their arguments.
class ShowInFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = kelvorn::testing::makeTempDir("folder");
    records = root / "records";
    fs::create_directories(records);
    savedPath = getEnv("PATH");
    kelvorn::testing::setEnv("PATH", pathToUtf8(root / "bin"));
    kelvorn::testing::setEnv("ARGV_ECHO_DIR", pathToUtf8(records));
    kelvorn::testing::installStub(root / "bin", "xdg-open");
  }
  void TearDown() override {
    kelvorn::testing::setEnv("PATH", savedPath);
    kelvorn::testing::setEnv("ARGV_ECHO_DIR", "");
    kelvorn::testing::setEnv("ARGV_ECHO_EXIT", "");
    fs::remove_all(root);
  }
  fs::path root, records;
  std::string savedPath;
};

TEST_F(ShowInFolderTest, AFolderOpensItself) {
  fs::create_directories(root / "my folder");
  ASSERT_TRUE(showInFolder(pathToUtf8(root / "my folder")));
  auto got = kelvorn::testing::recordedArgs(records, "xdg-open");
  ASSERT_TRUE(got);
  EXPECT_EQ(std::vector<std::string>{pathToUtf8(root / "my folder")}, *got);
}

TEST_F(ShowInFolderTest, AFileIsSelectedThroughTheFileManagerService) {
  kelvorn::testing::installStub(root / "bin", "gdbus");
  fs::create_directories(root / "a b");
  std::ofstream(root / "a b" / "-x.exe") << "x";
  ASSERT_TRUE(showInFolder(pathToUtf8(root / "a b" / "-x.exe")));
  auto got = kelvorn::testing::recordedArgs(records, "gdbus");
  ASSERT_TRUE(got);
  ASSERT_EQ(12u, got->size());
  EXPECT_EQ("org.freedesktop.FileManager1.ShowItems", (*got)[9]);
  EXPECT_EQ("['" + fileUri(pathToUtf8(root / "a b" / "-x.exe")) + "']", (*got)[10]);
  EXPECT_FALSE(kelvorn::testing::wasStarted(records, "xdg-open"));
}

TEST_F(ShowInFolderTest, WithoutTheServiceTheFileFolderOpens) {
  kelvorn::testing::installStub(root / "bin", "gdbus");
  kelvorn::testing::setEnv("ARGV_ECHO_EXIT", "1");
  std::ofstream(root / "f.txt") << "x";
  ASSERT_TRUE(showInFolder(pathToUtf8(root / "f.txt")));
  auto got = kelvorn::testing::recordedArgs(records, "xdg-open");
  ASSERT_TRUE(got);
  EXPECT_EQ(std::vector<std::string>{pathToUtf8(root)}, *got);
}
#endif

}  // namespace
}  // namespace kelvorn
