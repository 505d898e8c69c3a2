#include "app/console.h"

namespace kelvorn {

// A person's text in a pipe or a file is read by a console program (more,
// find, type) or by Windows PowerShell 5, and both decode it in the
// console's output code page; after "chcp 65001" that is UTF-8. Machine
// output stays UTF-8 so that a parser never depends on the console.
unsigned outputCodePage(bool toConsole, Reader reader, unsigned consoleCodePage,
                        unsigned oemCodePage) {
  if (toConsole) return kUtf16CodePage;
  if (reader == Reader::Program) return kUtf8CodePage;
  return consoleCodePage != 0 ? consoleCodePage : oemCodePage;
}

void writeStdout(std::string_view text) {
  writeText(StdStream::Out, Reader::Program, text);
}

}  // namespace kelvorn
