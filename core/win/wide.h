// Windows hands out UTF-16; everything above the platform layer is UTF-8.
#pragma once

#include <string>
#include <string_view>

#include "core/text.h"

namespace kelvorn {

// Arbitrary UTF-16 (file names need not be valid Unicode) as UTF-8; an
// unpaired surrogate becomes U+FFFD.
inline std::string utf8FromWide(std::wstring_view w) {
  static_assert(sizeof(wchar_t) == sizeof(char16_t));
  return utf8FromUtf16({reinterpret_cast<const char16_t*>(w.data()), w.size()});
}

// UTF-8 as UTF-16 for the wide Windows calls.
std::wstring wideFromUtf8(std::string_view s);

}  // namespace kelvorn
