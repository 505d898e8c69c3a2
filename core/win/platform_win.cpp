#include <windows.h>

#include "core/platform.h"

namespace kelvorn {

const char* osName() {
  return "windows";
}

bool underWine() {
  static const bool wine = [] {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
  }();
  return wine;
}

}  // namespace kelvorn
