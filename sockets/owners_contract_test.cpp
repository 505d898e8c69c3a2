// The owner reads on the real operating system: a child of this test,
// started in a folder of its own that holds a project file, shows that
// folder, that project and this test as its parent. Wine answers all three
// like Windows.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/text.h"
#include "sockets/details.h"
#include "sockets/records.h"
#include "sockets/start_time.h"
#include "tests/support/test_folder.h"
#include "tests/support/test_process.h"

#ifdef _WIN32
#include <windows.h>

#include "core/win/wide.h"
#else
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace kelvorn {
namespace {

constexpr const char* kWaitVariable = "KELVORN_OWNER_CHILD";

// The child: this same program, told by the variable to wait until ended.
TEST(OwnerChild, WaitsToBeEnded) {
  if (!std::getenv(kWaitVariable)) GTEST_SKIP() << "only as the contract test's child";
  std::this_thread::sleep_for(std::chrono::seconds(60));
}

// A running child in folder; ended when it goes out of scope.
class Child {
 public:
  explicit Child(const std::filesystem::path& folder) {
    const std::string filter = "--gtest_filter=OwnerChild.WaitsToBeEnded";
#ifdef _WIN32
    SetEnvironmentVariableW(L"KELVORN_OWNER_CHILD", L"1");
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring line = L"\"" + std::wstring(self) + L"\" " + wideFromUtf8(filter);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    if (CreateProcessW(self, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                       folder.wstring().c_str(), &si, &info_)) {
      pid = info_.dwProcessId;
    }
    SetEnvironmentVariableW(L"KELVORN_OWNER_CHILD", nullptr);
#else
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const pid_t child = fork();
    if (child == 0) {
      if (chdir(folder.c_str()) != 0) _exit(1);
      setenv(kWaitVariable, "1", 1);
      execl(self.c_str(), self.c_str(), filter.c_str(), static_cast<char*>(nullptr));
      _exit(1);
    }
    if (child > 0) pid = static_cast<std::uint32_t>(child);
#endif
  }
  ~Child() {
    if (pid == 0) return;
#ifdef _WIN32
    TerminateProcess(info_.hProcess, 1);
    WaitForSingleObject(info_.hProcess, 10000);
    CloseHandle(info_.hThread);
    CloseHandle(info_.hProcess);
#else
    kill(static_cast<pid_t>(pid), SIGKILL);
    waitpid(static_cast<pid_t>(pid), nullptr, 0);
#endif
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  std::uint32_t pid = 0;

 private:
#ifdef _WIN32
  PROCESS_INFORMATION info_{};
#endif
};

TEST(Owners, AChildShowsItsFolderProjectAndParent) {
  testing::TempFolder tmp("owner-contract");
  const auto folder = tmp.path / "contract app";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "package.json") << R"({"name":"contract-app"})";
  Child child(folder);
  ASSERT_NE(child.pid, 0u);

  std::string program = baseName(::testing::internal::GetArgvs().front());
#ifdef _WIN32
  // Windows names processes by their image file, ".exe" and all.
  if (!asciiLower(program).ends_with(".exe")) program += ".exe";
  const std::string want = pathToUtf8(folder);
#else
  // The kernel tells the folder without symbolic links.
  const std::string want = pathToUtf8(std::filesystem::canonical(folder));
#endif
  std::vector<Listener> ls(1);
  ls[0].Proto = "TCP";
  ls[0].PID = child.pid;
  ls[0].Process = program;
  // The child has started once its folder reads as the one it was given.
  auto source = systemDetails();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < until && source->workingFolder(child.pid) != want)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ls[0].StartTime = processStartTime(child.pid);
  describe(ls, *source);

  EXPECT_EQ(ls[0].Cwd, want);
  EXPECT_EQ(ls[0].Project, "contract-app");
  EXPECT_EQ(ls[0].ParentPID, testing::testProcessId());
  EXPECT_EQ(asciiLower(ls[0].ParentName), asciiLower(program));
}

}  // namespace
}  // namespace kelvorn
