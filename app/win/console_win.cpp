#include <windows.h>

#include <algorithm>
#include <string>

#include "app/console.h"
#include "core/win/wide.h"
#include "core/win/windows_text.h"

namespace kelvorn {
namespace {

bool usable(HANDLE h) {
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return false;
  // A handle value left over from a parent that leads nowhere counts as none.
  SetLastError(NO_ERROR);
  return GetFileType(h) != FILE_TYPE_UNKNOWN || GetLastError() == NO_ERROR;
}

DWORD handleId(StdStream stream) {
  return stream == StdStream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE;
}

// The output code page of the console the user sits at, 0 when there is
// none. The program that reads the pipe runs in the console of Kelvorn's
// parent; a windowed program that has not borrowed that console attaches
// to it just long enough to ask.
unsigned consoleCodePage() {
  if (const UINT page = GetConsoleOutputCP(); page != 0) return page;
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return 0;
  const UINT page = GetConsoleOutputCP();
  FreeConsole();
  return page;
}

void writeConsole(HANDLE out, std::wstring_view wide) {
  for (std::size_t at = 0; at < wide.size();) {
    // Consoles take modest pieces at a time.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(wide.size() - at, 8192));
    DWORD written = 0;
    if (!WriteConsoleW(out, wide.data() + at, chunk, &written, nullptr) || written == 0) return;
    at += written;
  }
}

// WriteFile passes the bytes as they are: a line ends in LF alone, as on
// Linux, whatever the C runtime's text mode would have made of it.
void writeBytes(HANDLE out, std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - at, 1 << 20));
    if (!WriteFile(out, bytes.data() + at, chunk, &written, nullptr) || written == 0) return;
    at += written;
  }
}

}  // namespace

void useParentConsole() {
  const bool outUsable = usable(GetStdHandle(STD_OUTPUT_HANDLE));
  const bool errUsable = usable(GetStdHandle(STD_ERROR_HANDLE));
  if (outUsable && errUsable) return;
  // ERROR_ACCESS_DENIED: already attached, by an earlier call for the
  // other stream.
  if (!AttachConsole(ATTACH_PARENT_PROCESS) && GetLastError() != ERROR_ACCESS_DENIED) return;
  HANDLE console =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (!usable(console)) return;
  if (!outUsable) SetStdHandle(STD_OUTPUT_HANDLE, console);
  if (!errUsable) SetStdHandle(STD_ERROR_HANDLE, console);
}

bool streamLeadsSomewhere(StdStream stream) {
  return usable(GetStdHandle(handleId(stream)));
}

void writeText(StdStream stream, Reader reader, std::string_view text) {
  HANDLE out = GetStdHandle(handleId(stream));
  if (!usable(out) || text.empty()) return;
  DWORD mode = 0;
  const bool toConsole = GetConsoleMode(out, &mode) != 0;
  const bool asksConsole = !toConsole && reader == Reader::Person;
  const unsigned page =
      outputCodePage(toConsole, reader, asksConsole ? consoleCodePage() : 0, GetOEMCP());
  if (page == kUtf16CodePage) {
    writeConsole(out, wideFromUtf8(text));
  } else if (page == kUtf8CodePage) {
    writeBytes(out, text);
  } else {
    writeBytes(out, codePageFromUtf8(page, text));
  }
}

}  // namespace kelvorn
