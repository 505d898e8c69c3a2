// A windowed program started from Explorer has no standard error: the text
// then goes to a message box, so the user learns why no window came up.
#include <windows.h>

#include <string>

#include "app/console.h"
#include "app/notice.h"
#include "core/win/wide.h"

namespace kelvorn {

void reportStartProblem(const std::string& text) {
  useParentConsole();
  if (!streamLeadsSomewhere(StdStream::Err)) {
    const std::wstring wide = wideFromUtf8(text);
    MessageBoxW(nullptr, wide.c_str(), L"Kelvorn", MB_OK | MB_ICONWARNING);
    return;
  }
  writeText(StdStream::Err, Reader::Person, text + "\n");
}

// Binding inside one of the ranges that Windows excludes for Hyper-V, WSL2
// or Docker fails with access-denied even though nothing listens there.
std::string portRefusedText(int port) {
  return "port " + std::to_string(port) +
         " is reserved by Windows (Hyper-V, WSL2 and Docker exclude port ranges; "
         "\"netsh interface ipv4 show excludedportrange protocol=tcp\" lists them); "
         "start Kelvorn with -port N";
}

}  // namespace kelvorn
