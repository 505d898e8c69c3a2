// Child processes on Windows: CreateProcessW with a fully quoted command line
// and an explicit program path, never cmd.exe. A child started for the user
// inherits no handle; one whose output is captured inherits only its pipe
// and NUL.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/files.h"
#include "core/text.h"
#include "core/win/handle.h"
#include "core/win/wide.h"
#include "core/win/windows_text.h"
#include "desktop/launch.h"
#include "desktop/win/launch_win.h"

namespace kelvorn {
namespace {

std::string startError(const std::string& program, DWORD code) {
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
    return "could not start " + quote(program) + ": program not found";
  }
  return "could not start " + quote(program) + ": " + systemMessage(code);
}

// Handles are made inheritable only for the moment of one CreateProcessW, and
// under this lock, so that a child started by another thread never picks up
// the write end of someone else's output pipe (which would keep that pipe
// open until the unrelated child ends).
std::mutex inheritMu;

// A one-entry attribute list naming the handles a child may inherit.
struct AttributeList {
  std::vector<char> buf;
  LPPROC_THREAD_ATTRIBUTE_LIST list = nullptr;
  std::vector<HANDLE> handles;
  bool init(std::vector<HANDLE> inherit) {
    handles = std::move(inherit);
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    buf.resize(size);
    auto* l = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buf.data());
    if (!InitializeProcThreadAttributeList(l, 1, 0, &size)) return false;
    list = l;
    return UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                     handles.size() * sizeof(HANDLE), nullptr, nullptr);
  }
  ~AttributeList() {
    if (list) DeleteProcThreadAttributeList(list);
  }
};

std::string folderProgram(UINT (*folder)(LPWSTR, UINT), std::string_view name) {
  wchar_t buf[MAX_PATH];
  UINT n = folder(buf, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return std::string(name);
  std::wstring path(buf, n);
  path += L'\\';
  path += wideFromUtf8(name);
  return utf8FromWide(path);
}

}  // namespace

struct Child::Impl {
  UniqueHandle process;
  bool waited = false;
};

Child::Child(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Child::Child(Child&&) noexcept = default;
Child& Child::operator=(Child&&) noexcept = default;
Child::~Child() = default;

std::int64_t Child::pid() const {
  return impl_ && impl_->process.get()
             ? static_cast<std::int64_t>(GetProcessId(impl_->process.get()))
             : -1;
}

int Child::wait() {
  if (!impl_ || !impl_->process.get() || impl_->waited) return -1;
  WaitForSingleObject(impl_->process.get(), INFINITE);
  impl_->waited = true;
  DWORD code = 0;
  if (!GetExitCodeProcess(impl_->process.get(), &code)) return -1;
  return static_cast<int>(code);
}

std::expected<Child, std::string> startProgram(const std::string& program,
                                               const std::vector<std::string>& args) {
  return startWithCommandLine(program, windowsCommandLine(program, args));
}

std::expected<Child, std::string> startWithCommandLine(const std::string& program,
                                                       const std::string& commandLine) {
  std::wstring app = wideFromUtf8(program);
  std::wstring cmd = wideFromUtf8(commandLine);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(app.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                      &pi)) {
    return std::unexpected(startError(program, GetLastError()));
  }
  CloseHandle(pi.hThread);
  auto impl = std::make_unique<Child::Impl>();
  impl->process.reset(pi.hProcess);
  return Child(std::move(impl));
}

std::expected<Child, std::string> startProgramLogged(const std::string& program,
                                                     const std::vector<std::string>& args,
                                                     const std::filesystem::path& log,
                                                     std::size_t limit) {
  SECURITY_ATTRIBUTES sa{};
  sa.nLength = sizeof sa;
  sa.bInheritHandle = FALSE;
  HANDLE pipeRead = nullptr, pipeWrite = nullptr;
  if (!CreatePipe(&pipeRead, &pipeWrite, &sa, 0))
    return std::unexpected("could not create a pipe: " + systemMessage(GetLastError()));
  UniqueHandle readEnd(pipeRead), writeEnd(pipeWrite);
  UniqueHandle nul(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                               OPEN_EXISTING, 0, nullptr));
  std::wstring app = wideFromUtf8(program);
  std::wstring cmd = wideFromUtf8(windowsCommandLine(program, args));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = nul.get() != INVALID_HANDLE_VALUE ? nul.get() : nullptr;
  si.hStdOutput = writeEnd.get();
  si.hStdError = writeEnd.get();
  std::vector<HANDLE> inherit{writeEnd.get()};
  if (si.hStdInput) inherit.push_back(si.hStdInput);
  AttributeList attrs;
  if (!attrs.init(inherit))
    return std::unexpected("could not prepare the child's handles: " +
                           systemMessage(GetLastError()));
  STARTUPINFOEXW six{};
  six.StartupInfo = si;
  six.StartupInfo.cb = sizeof six;
  six.lpAttributeList = attrs.list;
  PROCESS_INFORMATION pi{};
  BOOL ok;
  DWORD startErr = 0;
  {
    std::lock_guard lock(inheritMu);
    SetHandleInformation(writeEnd.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    if (si.hStdInput) SetHandleInformation(si.hStdInput, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    ok = CreateProcessW(app.c_str(), cmd.data(), nullptr, nullptr, TRUE,
                        EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr, &six.StartupInfo, &pi);
    if (!ok) startErr = GetLastError();
    SetHandleInformation(writeEnd.get(), HANDLE_FLAG_INHERIT, 0);
    if (si.hStdInput) SetHandleInformation(si.hStdInput, HANDLE_FLAG_INHERIT, 0);
  }
  if (!ok) return std::unexpected(startError(program, startErr));
  CloseHandle(pi.hThread);
  writeEnd.reset();
  // The log is emptied before this returns, so what it holds afterwards is
  // this start's alone. Read for as long as anything holds the pipe's other
  // end, so that no writer ever blocks on it.
  auto opened = std::make_shared<decltype(createOrTruncate(log, Links::Refuse))>(
      createOrTruncate(log, Links::Refuse));
  std::thread([in = std::make_shared<UniqueHandle>(std::move(readEnd)), opened, limit] {
    auto& out = *opened;
    std::size_t kept = 0;
    char buf[8192];
    DWORD n = 0;
    while (ReadFile(in->get(), buf, sizeof buf, &n, nullptr) && n > 0) {
      const std::size_t take = std::min(static_cast<std::size_t>(n), limit - kept);
      if (out && take > 0) {
        std::fwrite(buf, 1, take, out->get());
        std::fflush(out->get());
        kept += take;
      }
    }
  }).detach();
  auto impl = std::make_unique<Child::Impl>();
  impl->process.reset(pi.hProcess);
  return Child(std::move(impl));
}

std::expected<RunResult, std::string> runCaptured(const std::string& program,
                                                  const std::vector<std::string>& args) {
  SECURITY_ATTRIBUTES sa{};
  sa.nLength = sizeof sa;
  sa.bInheritHandle = FALSE;
  HANDLE pipeRead = nullptr, pipeWrite = nullptr;
  if (!CreatePipe(&pipeRead, &pipeWrite, &sa, 0)) {
    return std::unexpected("could not create a pipe: " + systemMessage(GetLastError()));
  }
  UniqueHandle readEnd(pipeRead), writeEnd(pipeWrite);
  UniqueHandle nul(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                               OPEN_EXISTING, 0, nullptr));

  std::wstring app = wideFromUtf8(program);
  std::wstring cmd = wideFromUtf8(windowsCommandLine(program, args));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
  si.wShowWindow = SW_HIDE;
  si.hStdInput = nul.get() != INVALID_HANDLE_VALUE ? nul.get() : nullptr;
  si.hStdOutput = writeEnd.get();
  si.hStdError = writeEnd.get();
  PROCESS_INFORMATION pi{};
  BOOL ok;
  DWORD startErr = 0;
  // The child inherits exactly these handles, whatever else is inheritable
  // in this process at the moment (a socket, another run's pipe).
  std::vector<HANDLE> inherit{writeEnd.get()};
  if (si.hStdInput) inherit.push_back(si.hStdInput);
  AttributeList attrs;
  if (!attrs.init(inherit)) {
    return std::unexpected("could not prepare the child's handles: " +
                           systemMessage(GetLastError()));
  }
  STARTUPINFOEXW six{};
  six.StartupInfo = si;
  six.StartupInfo.cb = sizeof six;
  six.lpAttributeList = attrs.list;
  {
    std::lock_guard lock(inheritMu);
    SetHandleInformation(writeEnd.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    if (si.hStdInput) SetHandleInformation(si.hStdInput, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    ok = CreateProcessW(app.c_str(), cmd.data(), nullptr, nullptr, TRUE,
                        CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                        &six.StartupInfo, &pi);
    if (!ok) startErr = GetLastError();
    SetHandleInformation(writeEnd.get(), HANDLE_FLAG_INHERIT, 0);
    if (si.hStdInput) SetHandleInformation(si.hStdInput, HANDLE_FLAG_INHERIT, 0);
  }
  if (!ok) return std::unexpected(startError(program, startErr));
  CloseHandle(pi.hThread);
  auto impl = std::make_unique<Child::Impl>();
  impl->process.reset(pi.hProcess);
  Child child(std::move(impl));
  // Our copy of the write end must go, or the read below never sees the end
  // of the output.
  writeEnd.reset();

  RunResult result;
  char buf[4096];
  DWORD n = 0;
  std::string raw;
  while (ReadFile(readEnd.get(), buf, sizeof buf, &n, nullptr) && n > 0) raw.append(buf, n);
  // Console programs such as taskkill write in the OEM code page.
  result.output = utf8FromCodePage(oemCodePage(), raw);
  result.exitCode = child.wait();
  return result;
}

std::string systemProgram(std::string_view name) {
  return folderProgram(GetSystemDirectoryW, name);
}

std::string windowsFolderProgram(std::string_view name) {
  return folderProgram(GetWindowsDirectoryW, name);
}

std::string findOnPath(std::string_view) {
  return {};
}

}  // namespace kelvorn
