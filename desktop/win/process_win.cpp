// Holding a process on Windows: while a handle to it is open, its process
// ID is not handed to any new process, so taskkill ends the process that
// was checked.
#include <windows.h>

#include <tlhelp32.h>

#include "core/win/handle.h"
#include "core/win/process_image.h"
#include "core/win/process_token.h"
#include "core/win/wide.h"
#include "desktop/desktop_actions.h"
#include "desktop/launch.h"
#include "desktop/process.h"
#include "sockets/start_time.h"
#include "sockets/win/start_time_win.h"

namespace kelvorn {
namespace {

std::string notRunning(std::int64_t pid) {
  return "no process with PID " + std::to_string(pid) + " is running";
}

// The executable's file name as the process list shows it.
std::string listedName(DWORD pid) {
  UniqueHandle snap(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (snap.get() == INVALID_HANDLE_VALUE) return {};
  std::string name;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL ok = Process32FirstW(snap.get(), &entry); ok; ok = Process32NextW(snap.get(), &entry)) {
    if (entry.th32ProcessID == pid) {
      name = utf8FromWide({entry.szExeFile, wcsnlen(entry.szExeFile, MAX_PATH)});
      break;
    }
  }
  return name;
}

}  // namespace

std::int64_t ownPid() {
  return GetCurrentProcessId();
}

struct HeldProcess::Impl {
  std::int64_t pid = 0;
  UniqueHandle h;
};

HeldProcess::HeldProcess(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HeldProcess::HeldProcess(HeldProcess&&) noexcept = default;
HeldProcess& HeldProcess::operator=(HeldProcess&&) noexcept = default;
HeldProcess::~HeldProcess() = default;

std::int64_t HeldProcess::pid() const {
  return impl_->pid;
}

std::expected<HeldProcess, std::string> HeldProcess::open(std::int64_t pid) {
  if (pid <= 0 || pid > 0xFFFFFFFFll) return std::unexpected(notRunning(pid));
  HANDLE h =
      OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (!h) {
    DWORD err = GetLastError();
    if (err == ERROR_ACCESS_DENIED) return std::unexpected(accessDeniedText(runsElevated()));
    return std::unexpected(notRunning(pid));
  }
  auto impl = std::make_unique<Impl>();
  impl->pid = pid;
  impl->h.reset(h);
  return HeldProcess(std::move(impl));
}

std::expected<ProcessImage, std::string> HeldProcess::image() const {
  if (WaitForSingleObject(impl_->h.get(), 0) == WAIT_OBJECT_0)
    return std::unexpected(notRunning(impl_->pid));
  ProcessImage img;
  img.path = utf8FromWide(processImagePath(impl_->h.get()));
  // Looked up by number, which the open handle keeps from being reused.
  img.name = listedName(static_cast<DWORD>(impl_->pid));
  return img;
}

bool HeldProcess::mayEnd() const {
  // The held handle keeps the ID from passing on, so this opens the same
  // process.
  UniqueHandle h(OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(impl_->pid)));
  return h || GetLastError() != ERROR_ACCESS_DENIED;
}

std::expected<void, std::string> HeldProcess::end() {
  // Run while the process is still held, so the ID still names it.
  return taskkillOutcome(
      runCaptured(systemProgram("taskkill.exe"), {"/PID", std::to_string(impl_->pid), "/F"}),
      [this] { return !mayEnd(); }, runsElevated());
}

std::expected<std::uint64_t, std::string> HeldProcess::startTime() const {
  if (WaitForSingleObject(impl_->h.get(), 0) == WAIT_OBJECT_0)
    return std::unexpected(notRunning(impl_->pid));
  return handleStartTime(impl_->h.get());
}

}  // namespace kelvorn
