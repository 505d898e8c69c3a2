#include "core/win/windows_text.h"

#include <windows.h>

#include <filesystem>

#include "core/text.h"
#include "core/win/wide.h"

namespace kelvorn {

std::wstring wideFromUtf8(std::string_view s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

std::string systemMessage(unsigned long code) {
  // The wide form: the ANSI one answers in the ANSI code page, which is not
  // UTF-8 on most non-English systems.
  wchar_t* buf = nullptr;
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::wstring text;
  if (n && buf) text.assign(buf, n);
  if (buf) LocalFree(buf);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' ||
                           text.back() == L'.')) {
    text.pop_back();
  }
  if (text.empty()) return "error " + std::to_string(code);
  return utf8FromWide(text);
}

std::string utf8FromCodePage(unsigned codePage, std::string_view bytes) {
  if (bytes.empty()) return {};
  int n =
      MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  if (n <= 0) return validUtf8(bytes);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), w.data(), n);
  return utf8FromWide(w);
}

std::string codePageFromUtf8(unsigned codePage, std::string_view utf8) {
  const std::wstring w = wideFromUtf8(utf8);
  if (w.empty()) return {};
  // Without best fit, a character the page lacks cannot turn into another
  // that means something else (a look-alike quote or backslash). Some
  // pages (the ISO-2022 family, GB18030, UTF-7) take no flags at all.
  for (DWORD flags : {DWORD{WC_NO_BEST_FIT_CHARS}, DWORD{0}}) {
    const int n = WideCharToMultiByte(codePage, flags, w.data(), static_cast<int>(w.size()),
                                      nullptr, 0, nullptr, nullptr);
    if (n <= 0) continue;
    std::string out(static_cast<std::size_t>(n), '\0');
    if (WideCharToMultiByte(codePage, flags, w.data(), static_cast<int>(w.size()), out.data(), n,
                            nullptr, nullptr) == n) {
      return out;
    }
  }
  // A page this system cannot convert to: UTF-8 says more than nothing.
  return std::string(utf8);
}

unsigned oemCodePage() {
  return GetOEMCP();
}

}  // namespace kelvorn
