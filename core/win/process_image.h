// A process's image path as Windows reports it, however long it is.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace kelvorn {

// The longest path Windows hands out, in UTF-16 units, with its
// terminating null.
inline constexpr DWORD kLongestPath = 32768;

// Reads a text that a Windows call writes into the caller's buffer. query
// receives a buffer and its size in characters, and on success sets the
// size to the text's length. The first try has room for 1,024 characters;
// after each ERROR_INSUFFICIENT_BUFFER the buffer doubles, up to
// kLongestPath. Empty when the call fails for any other reason or the text
// does not fit even then.
std::wstring readGrowing(const std::function<BOOL(wchar_t* buf, DWORD* size)>& query);

// The full Win32 path of an open process's image
// (QueryFullProcessImageNameW), empty when it cannot be read.
std::wstring processImagePath(HANDLE process);

}  // namespace kelvorn
