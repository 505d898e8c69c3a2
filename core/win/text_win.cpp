#include <windows.h>

#include <filesystem>

#include "core/text.h"
#include "core/win/wide.h"
#include "core/win/windows_text.h"

namespace kelvorn {

std::string getEnv(const char* name) {
  // The wide form: the narrow environment is in the ANSI code page.
  std::wstring wname = wideFromUtf8(name);
  DWORD need = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
  if (need == 0) return {};
  std::wstring value(need, L'\0');
  DWORD got = GetEnvironmentVariableW(wname.c_str(), value.data(), need);
  if (got == 0 || got >= need) return {};
  value.resize(got);
  return utf8FromWide(value);
}

std::string errorText(const std::error_code& ec) {
  if (ec.category() == std::system_category())
    return systemMessage(static_cast<unsigned long>(ec.value()));
  return validUtf8(ec.message());
}

// The standard library's own conversions throw on text that is not valid
// Unicode; these replace it instead.
std::filesystem::path pathFromUtf8(std::string_view s) {
  return std::filesystem::path(wideFromUtf8(s));
}

std::string pathToUtf8(const std::filesystem::path& p) {
  return utf8FromWide(p.native());
}

}  // namespace kelvorn
