// Text that Windows hands out in its own encodings, turned into UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace kelvorn {

// The system's message for an error code, in the user's language, without
// the trailing period and line break; "error N" when there is none.
std::string systemMessage(unsigned long code);

// Bytes in a Windows code page (console programs write the OEM one, e.g.
// 850 or 866) as UTF-8.
std::string utf8FromCodePage(unsigned codePage, std::string_view bytes);

// UTF-8 as bytes in a Windows code page, for console programs that read
// that page. A character the page lacks becomes its default character
// ("?"), never a look-alike; bytes that are not UTF-8 count as U+FFFD.
std::string codePageFromUtf8(unsigned codePage, std::string_view utf8);

// The OEM code page that console programs write their output in.
unsigned oemCodePage();

}  // namespace kelvorn

