#include <windows.h>

#include "core/folders.h"
#include "core/text.h"
#include "core/win/wide.h"

namespace kelvorn {

std::string userConfigDir() {
  return getEnv("APPDATA");
}

std::string hostName() {
  wchar_t buf[256];
  DWORD n = 256;
  if (!GetComputerNameExW(ComputerNamePhysicalDnsHostname, buf, &n)) return {};
  return utf8FromWide({buf, n});
}

}  // namespace kelvorn
