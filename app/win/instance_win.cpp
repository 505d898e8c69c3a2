#include <process.h>
#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "app/instance.h"
#include "core/platform.h"
#include "core/win/handle.h"
#include "core/win/process_token.h"

namespace kelvorn {
namespace {

// The full image path of an open process; empty when it cannot be read.
std::wstring imagePath(HANDLE process) {
  std::vector<wchar_t> buf(32768);
  DWORD len = static_cast<DWORD>(buf.size());
  if (!QueryFullProcessImageNameW(process, 0, buf.data(), &len)) return {};
  return std::wstring(buf.data(), len);
}

// What runs when the console asks the process to end; set once, before the
// handler is registered.
std::function<void()>* gLastWords = nullptr;

BOOL WINAPI onConsoleEnd(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
    return FALSE;
  static std::atomic<bool> ran{false};
  if (!ran.exchange(true)) (*gLastWords)();
  // The next handler, the system's own, ends the process.
  return FALSE;
}

}  // namespace

// Windows ends a program without signals that could be caught here; the
// next copy on the port finds the file stale when its process is gone.
void removeInstanceFileOnSignals(const std::string&, const std::string&, int,
                                 std::function<void()> lastWords) {
  if (!lastWords) return;
  gLastWords = new std::function<void()>(std::move(lastWords));
  SetConsoleCtrlHandler(onConsoleEnd, TRUE);
}

std::int64_t currentPid() {
  return _getpid();
}

bool runsThisProgram(std::int64_t pid) {
  if (pid <= 0 || pid > 0xffffffffLL) return false;
  UniqueHandle process(
      OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid)));
  if (!process) return false;
  DWORD code = 0;
  if (!GetExitCodeProcess(process.get(), &code) || code != STILL_ACTIVE) return false;
  const std::wstring theirs = imagePath(process.get());
  const std::wstring ours = imagePath(GetCurrentProcess());
  if (theirs.empty() ||
      CompareStringOrdinal(theirs.c_str(), -1, ours.c_str(), -1, TRUE) != CSTR_EQUAL)
    return false;
  return sameUser(tokenUser(process.get()), tokenUser(GetCurrentProcess()));
}

// Wine reports PID 0 as the owner of every socket; Windows itself names
// every owner, and no program listens as PID 0, so there an unnamed owner
// is not the user's copy.
bool unknownSocketOwnerPasses() {
  return underWine();
}

}  // namespace kelvorn

namespace kelvorn {
namespace {

struct WindowSearch {
  DWORD pid;
  HWND found = nullptr;
};

// The visible top-level window of the process that owns no other window:
// the browser's main window rather than a tooltip or a dialog.
BOOL CALLBACK findProcessWindow(HWND hwnd, LPARAM param) {
  auto* search = reinterpret_cast<WindowSearch*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  if (pid != search->pid || !IsWindowVisible(hwnd) || GetWindow(hwnd, GW_OWNER) != nullptr)
    return TRUE;
  search->found = hwnd;
  return FALSE;
}

}  // namespace

// The second start may set the foreground window: the user has just
// started it, so it holds the foreground right at this moment.
bool bringWindowForward(std::int64_t pid) {
  if (pid <= 0 || pid > static_cast<std::int64_t>(MAXDWORD)) return false;
  WindowSearch search{static_cast<DWORD>(pid)};
  EnumWindows(findProcessWindow, reinterpret_cast<LPARAM>(&search));
  if (!search.found) return false;
  if (IsIconic(search.found)) ShowWindow(search.found, SW_RESTORE);
  SetForegroundWindow(search.found);
  return true;
}

}  // namespace kelvorn
