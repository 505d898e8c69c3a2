#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "app/console.h"

namespace kelvorn {
namespace {

// What writeText puts into a pipe that stands in for standard output.
std::string piped(Reader reader, std::string_view text) {
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, nullptr, 1 << 16)) return "<no pipe>";
  HANDLE saved = GetStdHandle(STD_OUTPUT_HANDLE);
  SetStdHandle(STD_OUTPUT_HANDLE, writeEnd);
  writeText(StdStream::Out, reader, text);
  SetStdHandle(STD_OUTPUT_HANDLE, saved);
  CloseHandle(writeEnd);
  std::string out;
  char buf[4096];
  DWORD got = 0;
  while (ReadFile(readEnd, buf, sizeof buf, &got, nullptr) && got > 0) out.append(buf, got);
  CloseHandle(readEnd);
  return out;
}

// `kelvorn -who 3000 | more`: the path shows as more decodes it, in the
// console's code page (here the test's console, or the OEM code page
// without one); -scan-once and the address line stay UTF-8. Lines end in
// LF alone either way.
TEST(ConsoleWin, APipeGetsTextForPeopleInTheConsolesCodePage) {
  const std::string path = "C:\\Prüfstand\\srv.exe\n";
  EXPECT_EQ(piped(Reader::Program, path), path);
  const UINT console = GetConsoleOutputCP();
  const UINT page = console != 0 ? console : GetOEMCP();
  struct {
    UINT page;
    std::string_view want;
  } pages[] = {
      {437, "C:\\Pr\201fstand\\srv.exe\n"},
      {850, "C:\\Pr\201fstand\\srv.exe\n"},
      {1252, "C:\\Pr\374fstand\\srv.exe\n"},
      {65001, path},
  };
  bool known = false;
  for (const auto& p : pages) {
    if (p.page != page) continue;
    known = true;
    EXPECT_EQ(piped(Reader::Person, path), p.want) << "code page " << page;
  }
  if (!known) GTEST_SKIP() << "no expectation for code page " << page;
}

}  // namespace
}  // namespace kelvorn
