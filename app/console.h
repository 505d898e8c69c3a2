// The program's own output: usage, messages and the one-shot modes
// (-scan-once, -who, -why). The Windows build is a windowed program: started
// from a console without redirection it has neither standard output nor
// standard error, so it borrows the console of its parent.
#pragma once

#include <string_view>

namespace kelvorn {

enum class StdStream { Out, Err };

// Who reads the text, which decides its bytes in a pipe or a file.
enum class Reader {
  // -scan-once and the headless address line: UTF-8 everywhere, whatever
  // reads them.
  Program,
  // Usage, messages, -who and -version: on Windows in the code page of the
  // console the pipe ends in, which is what more, find and Windows
  // PowerShell 5 decode (a UTF-8 "ü" would show there as two wrong
  // characters).
  Person,
};

// Code page numbers as Windows names them.
inline constexpr unsigned kUtf16CodePage = 1200;  // a console, written in UTF-16
inline constexpr unsigned kUtf8CodePage = 65001;

// The encoding of text written on Windows: a console takes UTF-16, so any
// character shows; a pipe or a file gets UTF-8 for a program, and for a
// person the output code page of the console the user sits at
// (consoleCodePage, 0 when there is none), else the system's OEM code page.
unsigned outputCodePage(bool toConsole, Reader reader, unsigned consoleCodePage,
                        unsigned oemCodePage);

// For standard output and standard error, each one that has no handle:
// attaches to the parent's console, if there is one, and makes it that
// stream. Does nothing where output already goes somewhere, and nothing on
// Linux.
void useParentConsole();

// Whether the stream leads anywhere (after useParentConsole): a windowed
// start from Explorer has neither stream. Always true on Linux.
bool streamLeadsSomewhere(StdStream stream);

// Writes UTF-8 text to the stream and flushes it; on Windows the bytes
// follow outputCodePage. Failures are ignored.
void writeText(StdStream stream, Reader reader, std::string_view text);

// Program output on standard output (-scan-once).
void writeStdout(std::string_view text);

}  // namespace kelvorn
