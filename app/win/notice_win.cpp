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

}  // namespace kelvorn
