// Handing a link to the program Windows associates with it, as Explorer
// does when the user opens one.
#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

#include <thread>

#include "core/text.h"
#include "core/win/wide.h"
#include "core/win/windows_text.h"
#include "desktop/launch.h"
#include "desktop/win/launch_win.h"

namespace kelvorn {

std::expected<void, std::string> shellOpen(const std::string& target) {
  const std::wstring file = wideFromUtf8(target);
  DWORD failure = ERROR_SUCCESS;
  // On a thread of its own: ShellExecuteExW may hand the work to shell
  // extensions that need COM in a single-threaded apartment, initialised as
  // the shell asks, while the calling thread may belong to another
  // apartment already or end as soon as this returns.
  std::thread([&] {
    HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // Done before the thread ends, and a failure comes back here rather than
    // in a message box.
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"open";
    info.lpFile = file.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&info)) {
      failure = GetLastError();
      if (failure == ERROR_SUCCESS) failure = ERROR_NO_ASSOCIATION;
    }
    if (SUCCEEDED(com)) CoUninitialize();
  }).join();
  if (failure != ERROR_SUCCESS)
    return std::unexpected("could not open " + quote(target) + ": " + systemMessage(failure));
  return {};
}

}  // namespace kelvorn
