// Reading App Paths from the registry.
#include <windows.h>

#include <algorithm>
#include <vector>

#include "core/win/wide.h"
#include "desktop/app_paths.h"

namespace kelvorn {
namespace {

// The key's default value as text, empty when it is missing or not text. A
// REG_EXPAND_SZ comes back with its environment references expanded:
// RRF_RT_REG_SZ without RRF_NOEXPAND admits it and expands it (asking for
// RRF_RT_REG_EXPAND_SZ as well is refused with ERROR_INVALID_PARAMETER
// unless RRF_NOEXPAND is given too).
std::wstring defaultText(HKEY root, const std::wstring& subkey, DWORD view) {
  const DWORD flags = RRF_RT_REG_SZ | view;
  DWORD size = 0;
  if (RegGetValueW(root, subkey.c_str(), nullptr, flags, nullptr, nullptr, &size) != ERROR_SUCCESS)
    return {};
  // The value may change between the calls, and its expanded text may need
  // more room than first reported; ERROR_MORE_DATA says how much.
  for (int attempt = 0; attempt < 4; ++attempt) {
    std::vector<wchar_t> buf(size / sizeof(wchar_t) + 1);
    DWORD got = static_cast<DWORD>(buf.size() * sizeof(wchar_t));
    LSTATUS status = RegGetValueW(root, subkey.c_str(), nullptr, flags, nullptr, buf.data(), &got);
    if (status == ERROR_SUCCESS) {
      // got counts bytes and the terminating null.
      std::size_t chars = std::min<std::size_t>(got / sizeof(wchar_t), buf.size());
      return std::wstring(buf.data(), wcsnlen(buf.data(), chars));
    }
    if (status != ERROR_MORE_DATA) return {};
    size = std::max<DWORD>(got, size * 2);
  }
  return {};
}

}  // namespace

std::vector<std::string> registeredProgramPaths(std::string_view exeName) {
  const std::wstring subkey =
      L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\" + wideFromUtf8(exeName);
  struct {
    HKEY root;
    DWORD view;
  } places[] = {
      {HKEY_CURRENT_USER, 0},
      {HKEY_LOCAL_MACHINE, 0},
      {HKEY_LOCAL_MACHINE, RRF_SUBKEY_WOW6432KEY},
  };
  std::vector<std::string> out;
  for (const auto& place : places) {
    std::string path =
        registeredProgramPath(utf8FromWide(defaultText(place.root, subkey, place.view)));
    if (!path.empty() && std::find(out.begin(), out.end(), path) == out.end()) out.push_back(path);
  }
  return out;
}

}  // namespace kelvorn
