// Standard output for the one-shot modes (-scan-once, -who, -why). The Windows
// build is a windowed program: started from a console without redirection
// it has no standard output, so it borrows the console of its parent.
#pragma once

#include <string_view>

namespace kelvorn {

// When standard output has no handle, attaches to the parent's console and
// makes it standard output. Does nothing where output already goes somewhere.
void useParentConsole();

// Writes UTF-8 text to standard output and flushes it; on a Windows console
// the text is written as UTF-16 so that any character shows. Failures are
// ignored.
void writeStdout(std::string_view text);

}  // namespace kelvorn
