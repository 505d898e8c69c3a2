// The windowed program started from a console: this test owns a console,
// starts kelvorn.exe with no standard handles at all, as a console starts a
// windowed program, and reads what it printed back from the console's
// screen buffer.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <regex>
#include <string>
#include <thread>

#include "core/types.h"

namespace {

namespace fs = std::filesystem;

// kelvorn.exe, built on the Linux side of a wine run: reached through
// wine's Z: drive.
std::wstring programPath() {
  std::string p = KELVORN_EXE;
  if (!p.empty() && p.front() == '/') {
    for (auto& c : p) {
      if (c == '/') c = '\\';
    }
    p = "Z:" + p;
  }
  return fs::path(p).wstring();
}

std::string narrow(std::wstring_view w) {
  if (w.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string s(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                      nullptr);
  return s;
}

// Runs of blanks as one: the console expands a tab to the next tab stop.
std::string squeezeBlanks(std::string_view s) {
  std::string out;
  for (char c : s) {
    const bool blank = c == ' ' || c == '\t';
    if (blank && !out.empty() && out.back() == ' ') continue;
    out += blank ? ' ' : c;
  }
  return out;
}

class Screen {
 public:
  Screen()
      : out_(CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr)) {}
  ~Screen() {
    if (out_ != INVALID_HANDLE_VALUE) CloseHandle(out_);
  }
  bool usable() const { return out_ != INVALID_HANDLE_VALUE; }

  // Wide enough that no line of ours wraps, and empty, with the cursor at
  // the top.
  void clear() {
    SetConsoleScreenBufferSize(out_, COORD{256, 400});
    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(out_, &info);
    DWORD n = 0;
    FillConsoleOutputCharacterW(out_, L' ', static_cast<DWORD>(info.dwSize.X * info.dwSize.Y),
                                COORD{0, 0}, &n);
    SetConsoleCursorPosition(out_, COORD{0, 0});
  }

  // The rows up to the cursor, without their trailing blanks, one line each.
  std::string text() const {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(out_, &info)) return {};
    std::string all;
    for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
      std::wstring row(static_cast<std::size_t>(info.dwSize.X), L' ');
      DWORD got = 0;
      ReadConsoleOutputCharacterW(out_, row.data(), static_cast<DWORD>(row.size()), COORD{0, y},
                                  &got);
      row.resize(got);
      while (!row.empty() && row.back() == L' ') row.pop_back();
      if (y == info.dwCursorPosition.Y && row.empty()) break;
      all += narrow(row) + "\n";
    }
    return all;
  }

 private:
  HANDLE out_;
};

// A console for this process: the one it was started in, else a new one.
bool ownConsole() {
  DWORD mode = 0;
  if (GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode)) return true;
  FreeConsole();
  return AllocConsole() && Screen().usable();
}

struct Child {
  PROCESS_INFORMATION pi{};
  bool started = false;
  ~Child() {
    if (!started) return;
    TerminateProcess(pi.hProcess, 99);
    WaitForSingleObject(pi.hProcess, 10'000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
};

// Starts kelvorn.exe with the arguments, standard output to out (none by
// default) and no other standard handle.
void start(Child& child, const std::wstring& args, HANDLE out = nullptr) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = si.hStdError = nullptr;
  si.hStdOutput = out;
  std::wstring line = L"\"" + programPath() + L"\" " + args;
  child.started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                 &si, &child.pi) != 0;
}

class Console : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::random_device rd;
    root = fs::temp_directory_path() /
           ("kelvorn-console-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(root / "local");
    fs::create_directories(root / "home");
    // The headless start writes its log and instance file here, not into
    // the user's folders.
    SetEnvironmentVariableW(L"LOCALAPPDATA", (root / "local").wstring().c_str());
    SetEnvironmentVariableW(L"USERPROFILE", (root / "home").wstring().c_str());
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  static inline fs::path root;
};

TEST_F(Console, EveryModeThatPrintsShowsItsTextInTheParentsConsole) {
  ASSERT_TRUE(ownConsole());
  Screen screen;
  ASSERT_TRUE(screen.usable());
  const std::string version = std::string("kelvorn ") + kelvorn::kVersion + " windows-x64\n";
  struct {
    const wchar_t* args;
    DWORD status;
    std::string want;  // a run of whole lines
  } cases[] = {
      {L"-h", 0, "Usage of kelvorn:\n  -format string\n"},
      {L"-h", 0, "  -version\n    \tprint the version and exit\n"},
      {L"-port abc", 2, "invalid value \"abc\" for flag -port: parse error\nUsage of kelvorn:\n"},
      {L"-version", 0, version},
      {L"-version -port abc", 0, version},
  };
  for (const auto& c : cases) {
    const std::string name = narrow(c.args);
    screen.clear();
    Child child;
    start(child, c.args);
    ASSERT_TRUE(child.started) << name;
    ASSERT_EQ(WaitForSingleObject(child.pi.hProcess, 120'000), WAIT_OBJECT_0) << name;
    DWORD status = 0;
    GetExitCodeProcess(child.pi.hProcess, &status);
    EXPECT_EQ(status, c.status) << name;
    const std::string text = screen.text();
    EXPECT_NE(squeezeBlanks("\n" + text).find(squeezeBlanks("\n" + c.want)), std::string::npos)
        << name << " printed:\n"
        << text;
  }
}

// A headless start prints the keyed address as its first line and runs on.
TEST_F(Console, AHeadlessStartShowsItsAddressInTheParentsConsole) {
  ASSERT_TRUE(ownConsole());
  Screen screen;
  ASSERT_TRUE(screen.usable());
  screen.clear();
  Child child;
  start(child, L"-headless -port 0");
  ASSERT_TRUE(child.started);
  const std::regex address("^http://127\\.0\\.0\\.1:[1-9][0-9]*/#k=[0-9a-f]{64}\n");
  std::string text;
  // Not a time limit on the program: only how long a broken one is waited for.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (!std::regex_search(text = screen.text(), address) &&
         WaitForSingleObject(child.pi.hProcess, 0) == WAIT_TIMEOUT &&
         std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(std::regex_search(text, address)) << "printed:\n" << text;
  EXPECT_EQ(WaitForSingleObject(child.pi.hProcess, 0), WAIT_TIMEOUT) << "it ended";
}

// Redirected, the address line is the same bytes as on Linux: it ends in
// LF alone.
TEST_F(Console, AHeadlessStartWritesItsAddressLineToAPipeWithLFAlone) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, &inherit, 0));
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  Child child;
  start(child, L"-headless -port 0", writeEnd);
  CloseHandle(writeEnd);
  ASSERT_TRUE(child.started);
  std::string line;
  char c = 0;
  DWORD got = 0;
  while (ReadFile(readEnd, &c, 1, &got, nullptr) && got == 1) {
    line += c;
    if (c == '\n') break;
  }
  CloseHandle(readEnd);
  EXPECT_TRUE(
      std::regex_match(line, std::regex("http://127\\.0\\.0\\.1:[1-9][0-9]*/#k=[0-9a-f]{64}\n")))
      << line;
}

}  // namespace
