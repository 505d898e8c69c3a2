// Paths as Windows keeps them: NTFS names are any sequence of UTF-16 units,
// not necessarily valid Unicode, while the rest of the program speaks UTF-8.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "core/text.h"
#include "tests/support/test_folder.h"

namespace kelvorn {
namespace {

namespace fs = std::filesystem;

const std::wstring kLoneHigh(1, wchar_t(0xD800));
const std::wstring kLoneLow(1, wchar_t(0xDC00));

TEST(PathText, UnpairedSurrogatesBecomeReplacementCharacters) {
  struct {
    std::wstring native;
    std::string want;
  } cases[] = {
      {L"C:\\Pr\u00fcfstand\\srv.exe", "C:\\Pr\u00fcfstand\\srv.exe"},
      {L"C:\\tools\\a" + kLoneHigh + L"b\\srv.exe", "C:\\tools\\a\uFFFDb\\srv.exe"},
      {L"C:\\" + kLoneLow + kLoneHigh, "C:\\\uFFFD\uFFFD"},
      {L"C:\\\U0001F600.exe", "C:\\\U0001F600.exe"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.want, pathToUtf8(fs::path(c.native))) << c.want;
}

TEST(PathText, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  struct {
    std::string utf8;
    std::wstring want;
  } cases[] = {
      {std::string("C:\\a") + '\xFF' + "b", L"C:\\a\uFFFDb"},
      {std::string("C:\\a") + '\xC3', L"C:\\a\uFFFD"},
      {"C:\\Pr\u00fcfstand", L"C:\\Pr\u00fcfstand"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.want, pathFromUtf8(c.utf8).native()) << c.utf8;
}

// What the data folder's listing meets when a program has left such a name
// there.
TEST(PathText, AListedNameThatIsNotUnicodeReadsBack) {
  testing::TempFolder dir("lone");
  const std::wstring name = L"left" + kLoneHigh + L"over.tmp";
  HANDLE h = CreateFileW((dir.path / name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    GTEST_SKIP() << "this file system refuses names that are not Unicode (error " << GetLastError()
                 << ")";
  CloseHandle(h);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path))
    names.push_back(pathToUtf8(entry.path().filename()));
  EXPECT_EQ(std::vector<std::string>{"left\uFFFDover.tmp"}, names);
}

}  // namespace
}  // namespace kelvorn
