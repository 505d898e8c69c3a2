#include "app/console.h"

#include <gtest/gtest.h>

namespace kelvorn {
namespace {

// The encoding of the program's own text on Windows, for every place it
// can go. 850: the console's code page (Western Europe); 437: the system's
// OEM code page.
TEST(Console, TextForPeopleFollowsTheConsoleMachineOutputStaysUtf8) {
  struct {
    const char* name;
    bool toConsole;
    Reader reader;
    unsigned consoleCodePage;
    unsigned want;
  } cases[] = {
      {"-who in a console", true, Reader::Person, 850, kUtf16CodePage},
      {"-scan-once in a console", true, Reader::Program, 850, kUtf16CodePage},
      {"-who | more", false, Reader::Person, 850, 850},
      {"-who | more after chcp 65001", false, Reader::Person, kUtf8CodePage, kUtf8CodePage},
      {"-who > file, started without a console", false, Reader::Person, 0, 437},
      {"-scan-once | jq", false, Reader::Program, 850, kUtf8CodePage},
      {"-scan-once > file, started without a console", false, Reader::Program, 0, kUtf8CodePage},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outputCodePage(c.toConsole, c.reader, c.consoleCodePage, 437), c.want) << c.name;
  }
}

}  // namespace
}  // namespace kelvorn
