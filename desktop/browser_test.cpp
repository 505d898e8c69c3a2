#include "desktop/browser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/folders.h"
#include "core/text.h"
#include "tests/support/desktop_support.h"

namespace kelvorn {
namespace {

namespace fs = std::filesystem;
using kelvorn::testing::installStub;
using kelvorn::testing::recordedArgs;
using kelvorn::testing::setEnv;

// A private world of stand-in browsers: on Windows the three Chrome folders
// and a registry of its own point into it (with a link scheme of its own
// whose handler stands in for the default browser), on Linux PATH does.
class BrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = kelvorn::testing::makeTempDir("browser");
    records = root / "records";
    fs::create_directories(records);
    setEnv("ARGV_ECHO_DIR", pathToUtf8(records));
    setEnv("ARGV_ECHO_SLEEP_MS", "");
#ifdef _WIN32
    ASSERT_TRUE(registry.ok()) << "the registry could not be made private";
    for (const char* v : {"ProgramFiles", "ProgramFiles(x86)", "LOCALAPPDATA"})
      saved.emplace_back(v, getEnv(v));
    setEnv("ProgramFiles", pathToUtf8(root / "pf"));
    setEnv("ProgramFiles(x86)", pathToUtf8(root / "pf86"));
    setEnv("LOCALAPPDATA", pathToUtf8(root / "local"));
    auto handler = installStub(root / "handler", fallbackName());
    ASSERT_TRUE(registry.set(HKEY_CLASSES_ROOT, L"kelvorn-test", L"URL Protocol", REG_SZ, L""));
    ASSERT_TRUE(registry.setDefault(HKEY_CLASSES_ROOT, L"kelvorn-test\\shell\\open\\command",
                                    REG_SZ, L"\"" + handler.native() + L"\" \"%1\""));
#else
    for (const char* v : {"PATH", "LOCALAPPDATA", "XDG_DATA_HOME", "HOME"})
      saved.emplace_back(v, getEnv(v));
    setEnv("PATH", pathToUtf8(root / "bin1") + ":" + pathToUtf8(root / "bin2"));
    setEnv("LOCALAPPDATA", pathToUtf8(root / "local"));
    installStub(root / "bin1", "xdg-open");
#endif
  }
  void TearDown() override {
    for (const auto& [k, v] : saved) setEnv(k, v);
    setEnv("ARGV_ECHO_DIR", "");
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  // Installs a stand-in Chrome at the location with the given rank (0 =
  // first tried) and returns its path and the name it records under.
  std::pair<std::string, std::string> installChrome(int rank) {
#ifdef _WIN32
    const char* bases[] = {"pf", "pf86", "local"};
    auto dir = root / bases[rank] / "Google" / "Chrome" / "Application";
    return {pathToUtf8(installStub(dir, "chrome.exe")), "chrome.exe"};
#else
    const char* names[] = {"google-chrome", "google-chrome-stable", "chromium", "chromium-browser"};
    return {pathToUtf8(installStub(root / "bin2", names[rank])), names[rank]};
#endif
  }

  std::string fallbackName() const {
#ifdef _WIN32
    return "browser.exe";
#else
    return "xdg-open";
#endif
  }

  // A link that the stand-in default browser receives.
  std::string link(const std::string& rest) const {
#ifdef _WIN32
    return "kelvorn-test://" + rest;
#else
    return "http://" + rest;
#endif
  }

  fs::path root, records;
  std::vector<std::pair<std::string, std::string>> saved;
#ifdef _WIN32
  // No Chrome installed on this computer is seen.
  kelvorn::testing::PrivateRegistry registry;
#endif
};

TEST_F(BrowserTest, FindChromeTakesTheFirstLocationThatExists) {
  EXPECT_EQ("", findChrome());
  auto later = installChrome(2);
  EXPECT_EQ(later.first, findChrome());
  auto first = installChrome(0);
  EXPECT_EQ(first.first, findChrome());
#ifdef _WIN32
  // An unset location is skipped, not an error.
  setEnv("ProgramFiles", "");
  EXPECT_EQ(later.first, findChrome());
#endif
}

#ifdef _WIN32
const std::wstring kChromeKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\chrome.exe";

std::wstring wide(const std::string& s) {
  return pathFromUtf8(s).native();
}

// Where Chrome's installer recorded it comes before the three folders, per
// user before per machine.
TEST_F(BrowserTest, RegisteredChromeLocationsComeFirst) {
  std::vector<std::string> folders;
  for (const char* base : {"pf", "pf86", "local"})
    folders.push_back(pathToUtf8(root / base / "Google" / "Chrome" / "Application" / "chrome.exe"));
  const std::string user = pathToUtf8(root / "user" / "chrome.exe");
  const std::string machine = pathToUtf8(root / "machine" / "chrome.exe");
  saved.emplace_back("KELVORN_TEST_ROOT", getEnv("KELVORN_TEST_ROOT"));
  setEnv("KELVORN_TEST_ROOT", pathToUtf8(root));
  struct {
    const char* what;
    DWORD userType;  // REG_NONE: no value
    std::wstring userValue;
    DWORD machineType;
    std::wstring machineValue;
    std::vector<std::string> registered;
  } cases[] = {
      {"none", REG_NONE, L"", REG_NONE, L"", {}},
      {"per user", REG_SZ, wide(user), REG_NONE, L"", {user}},
      {"per machine", REG_NONE, L"", REG_SZ, wide(machine), {machine}},
      {"per user first", REG_SZ, wide(user), REG_SZ, wide(machine), {user, machine}},
      {"quoted", REG_SZ, L"\"" + wide(user) + L"\"", REG_NONE, L"", {user}},
      {"environment references",
       REG_EXPAND_SZ,
       L"%KELVORN_TEST_ROOT%\\user\\chrome.exe",
       REG_EXPAND_SZ,
       L"%KELVORN_TEST_ROOT%\\machine\\chrome.exe",
       {user, machine}},
      {"relative, or not text", REG_SZ, L"chrome.exe", REG_DWORD, L"", {}},
      {"a folder location, listed once", REG_SZ, wide(folders[2]), REG_NONE, L"", {folders[2]}},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(registry.setDefault(HKEY_CURRENT_USER, kChromeKey, c.userType, c.userValue));
    ASSERT_TRUE(registry.setDefault(HKEY_LOCAL_MACHINE, kChromeKey, c.machineType, c.machineValue));
    std::vector<std::string> want = c.registered;
    for (const auto& f : folders) {
      if (std::find(want.begin(), want.end(), f) == want.end()) want.push_back(f);
    }
    EXPECT_EQ(want, chromeCandidates()) << c.what;
  }
}

TEST_F(BrowserTest, FindChromeTriesTheRegisteredLocationFirst) {
  auto folder = installChrome(0);
  auto registered = installStub(root / "elsewhere", "chrome.exe");
  ASSERT_TRUE(registry.setDefault(HKEY_CURRENT_USER, kChromeKey, REG_SZ, registered.native()));
  EXPECT_EQ(pathToUtf8(registered), findChrome());
  // Uninstalled without removing its record.
  fs::remove(registered);
  EXPECT_EQ(folder.first, findChrome());
}
#endif

TEST_F(BrowserTest, WindowGetsTheSixArgumentsAndTheProfileFolder) {
  auto chrome = installChrome(0);
  const Window w = openWindow("http://127.0.0.1:47290/", false, {});
  EXPECT_TRUE(w.opened);
  EXPECT_GT(w.browserPid, 0);
  auto got = recordedArgs(records, chrome.second);
  ASSERT_TRUE(got);
  std::string profile = pathToUtf8(root / "local" / "Kelvorn" / "window");
  std::vector<std::string> want = {"--app=http://127.0.0.1:47290/", "--user-data-dir=" + profile,
                                   "--window-size=1500,940",        "--no-first-run",
                                   "--no-default-browser-check",    "--disable-features=Translate"};
  EXPECT_EQ(want, *got);
  // Chrome creates its profile itself.
  EXPECT_FALSE(fs::exists(root / "local" / "Kelvorn" / "window"));
}

// The exit rules ask whether the window's own Chrome still runs: true from
// its start until it ends, whether or not its end counts as a closed window.
TEST_F(BrowserTest, AWatchedWindowProcessIsRunningUntilItEnds) {
  installChrome(0);
  setEnv("ARGV_ECHO_SLEEP_MS", "1500");
  WindowClosed watched = openWindow("http://127.0.0.1:5/", true, {}).closed;
  EXPECT_TRUE(watched.processRunning());
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (watched.processRunning() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(watched.processRunning());
  EXPECT_FALSE(watched.isSet());  // it ended within the window rule
  EXPECT_FALSE(openWindow("http://127.0.0.1:5/", false, {}).closed.processRunning());
}

// Chrome's output (and its helpers') goes to the log, emptied at each
// start and cut at 1 MiB, never to Kelvorn's own streams.
TEST_F(BrowserTest, ChromesOutputGoesToTheLogCutAtOneMebibyte) {
  installChrome(0);
  const fs::path log = root / "browser.log";
  std::ofstream(log) << "an earlier run's lines\n";
  // What the stand-in says, in its C runtime's text mode.
#ifdef _WIN32
  const std::string said = "out\r\nerr\r\nout again\r\n";
#else
  const std::string said = "out\nerr\nout again\n";
#endif
  struct {
    const char* bulk;
    std::size_t size;
  } cases[] = {{"0", said.size()}, {"2000000", kBrowserLogLimit}};
  for (const auto& c : cases) {
    setEnv("ARGV_ECHO_BULK", c.bulk);
    setEnv("ARGV_ECHO_SLEEP_MS", "0");
    const Window w = openWindow("http://127.0.0.1:5/", true, log);
    ASSERT_TRUE(w.opened);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (w.closed.processRunning() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The reader ends with the pipe; give it a moment after the process.
    while (fs::file_size(log) < c.size && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(c.size, fs::file_size(log)) << c.bulk;
    std::ifstream in(log, std::ios::binary);
    std::string head(said.size(), '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    EXPECT_EQ(said, head) << c.bulk;
  }
  setEnv("ARGV_ECHO_BULK", "");
}

// Nothing at all can show the window: the caller is told, to say so.
TEST_F(BrowserTest, WithoutAnyBrowserTheWindowIsNotOpened) {
#ifdef _WIN32
  GTEST_SKIP() << "the shell always has a handler here";
#else
  fs::remove(root / "bin1" / "xdg-open");
  EXPECT_FALSE(openWindow("http://127.0.0.1:5/", true, {}).opened);
#endif
}

// The page that holds the key is the user's alone and sends the window on;
// its address is a file: address that names it exactly.
TEST_F(BrowserTest, TheWindowPageSendsTheWindowToTheKeyedAddress) {
  const fs::path folder = root / "data dir%";
  fs::create_directories(folder);
  const std::string keyed = "http://127.0.0.1:47290/#k=" + std::string(64, 'a');
  auto page = writeWindowPage(folder, keyed);
  ASSERT_TRUE(page) << page.error();
  EXPECT_TRUE(isWindowPage(pathToUtf8(page->filename())));
  std::ifstream in(*page, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(std::string::npos, text.str().find("location.replace(\"" + keyed + "\")"));
  EXPECT_NE(std::string::npos, text.str().find("content=\"0;url=" + keyed + "\""));
  auto second = writeWindowPage(folder, keyed);
  ASSERT_TRUE(second);
  EXPECT_NE(*page, *second);
#ifndef _WIN32
  EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write, fs::status(*page).permissions());
  EXPECT_EQ("file://" + pathToUtf8(root) + "/data%20dir%25/" + pathToUtf8(page->filename()),
            fileUrl(*page));
#else
  EXPECT_EQ("file:///C:/a%20b/w.html", fileUrl(fs::path(L"C:\\a b\\w.html")));
#endif
  for (const char* name : {"window.html", "window-1.htm", "settings.json"})
    EXPECT_FALSE(isWindowPage(name)) << name;
}

TEST_F(BrowserTest, OpenInChromeGivesTheLinkAsTheOnlyArgument) {
  auto chrome = installChrome(1);
  std::string link = "https://example.test/a b?q=\"x\"&y=1 --incognito";
  auto r = openInChrome(link);
  ASSERT_TRUE(r) << r.error();
  auto got = recordedArgs(records, chrome.second);
  ASSERT_TRUE(got);
  EXPECT_EQ(std::vector<std::string>{link}, *got);
}

TEST_F(BrowserTest, WithoutChromeTheDefaultBrowserOpensTheAddress) {
  const Window w = openWindow(link("127.0.0.1:5/"), true, {});
  EXPECT_TRUE(w.opened);
  EXPECT_EQ(0, w.browserPid);
  const WindowClosed closed = w.closed;
  auto got = recordedArgs(records, fallbackName());
  ASSERT_TRUE(got);
  EXPECT_EQ(std::vector<std::string>{link("127.0.0.1:5/")}, *got);
  EXPECT_FALSE(closed.isSet());
  EXPECT_FALSE(closed.processRunning());

  fs::remove(records / (fallbackName() + ".args"));
  auto r = openInChrome(link("x.test/?q=1&r=2"));
  ASSERT_TRUE(r) << r.error();
  got = recordedArgs(records, fallbackName());
  ASSERT_TRUE(got);
  EXPECT_EQ(std::vector<std::string>{link("x.test/?q=1&r=2")}, *got);
}

#ifdef _WIN32
TEST_F(BrowserTest, ProfileFolderIsNeverRelativeOnWindows) {
  const std::string want = pathToUtf8(pathFromUtf8(localAppDataFolder()) / "Kelvorn" / "window");
  ASSERT_TRUE(pathFromUtf8(want).is_absolute()) << want;
  for (const char* local : {"", "relative"}) {
    setEnv("LOCALAPPDATA", local);
    EXPECT_EQ(want, windowProfileDir()) << "LOCALAPPDATA=" << local;
  }
}

TEST_F(BrowserTest, ALinkWindowsCannotOpenReportsWhy) {
  auto r = openDefaultBrowser("kelvorn-none://x.test/");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("could not open \"kelvorn-none://x.test/\": ")) << r.error();
}
#else

TEST_F(BrowserTest, WithoutAnyBrowserOpenInChromeReportsTheStartError) {
  fs::remove(root / "bin1" / "xdg-open");
  auto r = openInChrome("http://x.test/");
  ASSERT_FALSE(r);
  EXPECT_EQ("could not start \"xdg-open\": program not found", r.error());
}

TEST_F(BrowserTest, ProfileFolderIsNeverRelativeOnLinux) {
  setEnv("LOCALAPPDATA", "");
  setEnv("XDG_DATA_HOME", "");
  setEnv("HOME", pathToUtf8(root / "home"));
  EXPECT_EQ(pathToUtf8(root / "home" / ".local" / "share" / "Kelvorn" / "window"),
            windowProfileDir());
  setEnv("XDG_DATA_HOME", pathToUtf8(root / "xdg"));
  EXPECT_EQ(pathToUtf8(root / "xdg" / "Kelvorn" / "window"), windowProfileDir());
}
#endif

TEST(WindowClosedSignal, WakesItsWaitersAndStaysSet) {
  WindowClosed closed;
  WindowClosed copy = closed;
  EXPECT_FALSE(copy.waitFor(std::chrono::milliseconds(1)));
  std::thread setter([closed]() mutable { closed.set(); });
  EXPECT_TRUE(copy.waitFor(std::chrono::hours(1)));
  setter.join();
  EXPECT_TRUE(copy.isSet());
}

}  // namespace
}  // namespace kelvorn
