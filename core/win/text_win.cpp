#include <windows.h>

#include "core/text.h"
#include "core/win/wide.h"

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

}  // namespace kelvorn
