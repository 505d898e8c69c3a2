#include "core/win/windows_text.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace kelvorn {
namespace {

TEST(WindowsText, CodePagesBecomeUtf8) {
  struct {
    unsigned page;
    std::string_view bytes;
    const char* want;
  } cases[] = {
      {866, "\x8f\xe0\xae\xe6\xa5\xe1\xe1", "Процесс"},  // Russian console output
      {850, "Acc\x8As refus\x82", "Accès refusé"},       // Western European console output
      {437, "plain", "plain"},
      {437, "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8FromCodePage(c.page, c.bytes), c.want) << c.want;
}

TEST(WindowsText, Utf8BecomesTheBytesOfACodePage) {
  struct {
    unsigned page;
    std::string_view text;
    std::string_view want;
  } cases[] = {
      {850, "C:\\Prüfstand\\srv.exe", "C:\\Pr\201fstand\\srv.exe"},  // more in cmd
      {1252, "Prüfstand", "Pr\374fstand"},
      {866, "Процесс", "\x8f\xe0\xae\xe6\xa5\xe1\xe1"},
      {1252, "łódź", "?\363d?"},  // no look-alike "l" or "z"
      {437, "5 €", "5 ?"},
      {65001, "Prüf", "Prüf"},
      {850, "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(codePageFromUtf8(c.page, c.text), c.want) << c.page << " " << c.text;
  }
}

TEST(WindowsText, SystemMessagesAreTrimmedUtf8) {
  std::string text = systemMessage(ERROR_ACCESS_DENIED);
  ASSERT_FALSE(text.empty());
  EXPECT_NE(text.back(), '.');
  EXPECT_NE(text.back(), '\n');
  EXPECT_EQ(systemMessage(0xE0FFFFFF), "error 3774873599");
}

}  // namespace
}  // namespace kelvorn
