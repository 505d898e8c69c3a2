#include "desktop/launch.h"

#include <gtest/gtest.h>

#include "core/text.h"
#include "tests/support/desktop_support.h"

#include <fstream>

#ifdef _WIN32
#include <shellapi.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace kelvorn {
namespace {

using kelvorn::testing::makeTempDir;
using kelvorn::testing::recordedArgs;

// Arguments that a careless command line or a shell would split, merge or
// run.
const std::vector<std::string> kHardArgs = {
    "plain",
    "with blank",
    "say \"hi\"",
    "trailing\\",
    "C:\\Program Files\\Kelvorn\\",
    "back\\\\\"quote",
    "--",
    "--app=http://127.0.0.1:1/ --disable-web-security",
    "$(touch /tmp/x); `id` | & ; > < ^ % !",
    "",
    "tab\there",
    "line\nbreak",
    "\xc3\xa9t\xc3\xa9",
};

TEST(QuoteWindowsArg, MatchesTheCommandLineRules) {
  struct {
    const char* arg;
    const char* want;
  } cases[] = {
      {"abc", "abc"},
      {"", "\"\""},
      {"a b", "\"a b\""},
      {"a\"b", "\"a\\\"b\""},
      {"a\\b", "a\\b"},
      {"a b\\", "\"a b\\\\\""},
      {"a\\\"b", "\"a\\\\\\\"b\""},
      {"a\\\\ b", "\"a\\\\ b\""},
      {"--", "--"},
      {"/select,", "/select,"},
      {"&|<>^%", "&|<>^%"},
      {"tab\tx", "\"tab\tx\""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.want, quoteWindowsArg(c.arg)) << c.arg;
}

TEST(WindowsCommandLine, QuotesTheProgramAndEachArgument) {
  EXPECT_EQ("\"C:\\Windows\\system32\\taskkill.exe\" /PID 1234 /F",
            windowsCommandLine("C:\\Windows\\system32\\taskkill.exe", {"/PID", "1234", "/F"}));
  EXPECT_EQ("\"C:\\Windows\\explorer.exe\" /select, \"C:\\My Files\\a.txt\"",
            windowsCommandLine("C:\\Windows\\explorer.exe", {"/select,", "C:\\My Files\\a.txt"}));
}

#ifdef _WIN32
TEST(WindowsCommandLine, CommandLineToArgvWGivesBackEveryArgument) {
  std::string line = windowsCommandLine("C:\\x\\prog.exe", kHardArgs);
  std::wstring wline = pathFromUtf8(line).wstring();
  int n = 0;
  wchar_t** argv = CommandLineToArgvW(wline.c_str(), &n);
  ASSERT_NE(nullptr, argv);
  std::vector<std::string> got;
  for (int i = 1; i < n; ++i) got.push_back(pathToUtf8(std::filesystem::path(argv[i])));
  LocalFree(argv);
  EXPECT_EQ(kHardArgs, got) << line;
}
#endif

TEST(StartProgram, EveryArgumentArrivesAsExactlyOne) {
  auto dir = makeTempDir("launch");
  kelvorn::testing::setEnv("ARGV_ECHO_DIR", pathToUtf8(dir));
  auto stub = kelvorn::testing::installStub(dir, "stub.exe");
  auto child = startProgram(pathToUtf8(stub), kHardArgs);
  ASSERT_TRUE(child) << child.error();
  EXPECT_EQ(0, child->wait());
  auto got = recordedArgs(dir, "stub.exe");
  ASSERT_TRUE(got);
  EXPECT_EQ(kHardArgs, *got);
  std::filesystem::remove_all(dir);
}

TEST(RunCaptured, KeepsOutputAndErrorInWritingOrderAndTheExitCode) {
  auto dir = makeTempDir("capture");
  kelvorn::testing::setEnv("ARGV_ECHO_DIR", "");
  kelvorn::testing::setEnv("ARGV_ECHO_EXIT", "3");
  auto stub = kelvorn::testing::installStub(dir, "stub.exe");
  auto run = runCaptured(pathToUtf8(stub), {"x"});
  kelvorn::testing::setEnv("ARGV_ECHO_EXIT", "");
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(3, run->exitCode);
  std::string out = run->output;
  std::erase(out, '\r');
  EXPECT_EQ("out\nerr\nout again\n", out);
  std::filesystem::remove_all(dir);
}

#ifndef _WIN32
// Descriptors that were opened without close-on-exec (as Asio's sockets
// are) stay out of every child, started or run with its output captured.
TEST(StartProgram, ChildrenInheritOnlyTheStandardDescriptors) {
  auto dir = makeTempDir("fds");
  int sock = ::socket(AF_INET, SOCK_STREAM, 0);
  int file = ::open(pathToUtf8(dir / "open.txt").c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(sock, 3);
  ASSERT_GE(file, 3);
  kelvorn::testing::setEnv("ARGV_ECHO_DIR", pathToUtf8(dir));
  kelvorn::testing::setEnv("ARGV_ECHO_FDS", "1");
  auto stub = kelvorn::testing::installStub(dir, "stub");
  auto child = startProgram(pathToUtf8(stub), {});
  ASSERT_TRUE(child) << child.error();
  EXPECT_EQ(0, child->wait());
  auto captured = kelvorn::testing::installStub(dir, "captured");
  ASSERT_TRUE(runCaptured(pathToUtf8(captured), {}));
  kelvorn::testing::setEnv("ARGV_ECHO_FDS", "");
  ::close(sock);
  ::close(file);
  for (const char* name : {"stub", "captured"}) {
    std::ifstream in(dir / (std::string(name) + ".fds"));
    ASSERT_TRUE(in) << name;
    std::vector<int> fds;
    for (std::string line; std::getline(in, line);) {
      fds.push_back(std::stoi(line));
      EXPECT_EQ(std::string::npos, line.find("socket:")) << name << ": " << line;
      EXPECT_EQ(std::string::npos, line.find("open.txt")) << name << ": " << line;
    }
    for (int fd : fds) EXPECT_LE(fd, 2) << name;
  }
  std::filesystem::remove_all(dir);
}
#endif

#ifdef _WIN32
// An inheritable handle of another part of the program never reaches a
// child whose output is captured: it inherits its pipe and NUL only.
TEST(RunCaptured, ChildrenInheritOnlyTheirOwnHandles) {
  auto dir = makeTempDir("handles");
  auto stub = kelvorn::testing::installStub(dir, "stub.exe");
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE ev = CreateEventW(&sa, TRUE, FALSE, nullptr);
  ASSERT_NE(nullptr, ev);
  kelvorn::testing::setEnv("ARGV_ECHO_DIR", "");
  kelvorn::testing::setEnv("ARGV_ECHO_SET_EVENT",
                           std::to_string(reinterpret_cast<std::uintptr_t>(ev)));
  // The check itself: a child that may inherit everything signals it.
  std::wstring app = stub.wstring();
  std::wstring cmd = L"\"" + app + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(app.c_str(), cmd.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                             nullptr, nullptr, &si, &pi));
  WaitForSingleObject(pi.hProcess, INFINITE);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(ev, 0)) << "an inherited handle is signalled";
  ResetEvent(ev);

  auto run = runCaptured(pathToUtf8(stub), {});
  ASSERT_TRUE(run) << run.error();
  EXPECT_NE(std::string::npos, run->output.find("out again")) << "the pipe was inherited";
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(ev, 0));
  kelvorn::testing::setEnv("ARGV_ECHO_SET_EVENT", "");
  CloseHandle(ev);
  std::filesystem::remove_all(dir);
}
#endif

TEST(StartProgram, AMissingProgramIsAnError) {
  auto dir = makeTempDir("missing");
  std::string missing = pathToUtf8(dir / "no-such-program.exe");
  auto child = startProgram(missing, {});
  ASSERT_FALSE(child);
  EXPECT_EQ("could not start " + quote(missing) + ": program not found", child.error());
  auto run = runCaptured(missing, {});
  ASSERT_FALSE(run);
  EXPECT_EQ(child.error(), run.error());
  std::filesystem::remove_all(dir);
}

#ifdef _WIN32
TEST(SystemProgram, LivesInTheWindowsFolders) {
  std::string taskkill = asciiLower(systemProgram("taskkill.exe"));
  EXPECT_NE(std::string::npos, taskkill.find("\\system32\\taskkill.exe")) << taskkill;
  std::string explorer = asciiLower(windowsFolderProgram("explorer.exe"));
  EXPECT_NE(std::string::npos, explorer.find("\\windows\\explorer.exe")) << explorer;
}
#else
TEST(FindOnPath, SkipsRelativeEntriesAndTakesTheFirstMatch) {
  auto dir = makeTempDir("path");
  kelvorn::testing::installStub(dir / "a", "tool");
  kelvorn::testing::installStub(dir / "b", "tool");
  std::string saved = getEnv("PATH");
  kelvorn::testing::setEnv("PATH", ".:" + pathToUtf8(dir / "a") + ":" + pathToUtf8(dir / "b"));
  EXPECT_EQ(pathToUtf8(dir / "a" / "tool"), findOnPath("tool"));
  EXPECT_EQ("", findOnPath("not-there"));
  kelvorn::testing::setEnv("PATH", saved);
  std::filesystem::remove_all(dir);
}
#endif

}  // namespace
}  // namespace kelvorn
