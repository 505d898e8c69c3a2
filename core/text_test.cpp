#include "core/text.h"

#include <gtest/gtest.h>

namespace kelvorn {
namespace {

TEST(Text, QuoteEscapesLikeTheMessagesShowThem) {
  struct {
    std::string in;
    std::string want;
  } cases[] = {
      {"80x", R"("80x")"},
      {"80\t443", R"("80\t443")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"line\nbreak\r", R"("line\nbreak\r")"},
      {std::string("nul\0x", 5), R"("nul\x00x")"},
      {"\x7f", R"("\x7f")"},
      {"bad\xff", R"("bad\xff")"},
      {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
      {"\xC2\x85", R"("\u0085")"},
      {"", R"("")"},
  };
  for (const auto& c : cases) EXPECT_EQ(quote(c.in), c.want) << c.in;
}

TEST(Text, ValidUtf8ReplacesEveryBadSequence) {
  EXPECT_EQ(validUtf8("ok"), "ok");
  EXPECT_EQ(validUtf8("a\xC3"), "a\xEF\xBF\xBD");                                // cut short
  EXPECT_EQ(validUtf8("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");                  // overlong
  EXPECT_EQ(validUtf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
  EXPECT_EQ(validUtf8("\xF0\x9F\x98\x80"), "\xF0\x9F\x98\x80");
}

// What reaches a terminal from outside (-who, -why, -history) can never
// drive it: no control character passes in any of its forms.
TEST(Text, TerminalSafeEscapesEveryControl) {
  struct {
    std::string in, want;
  } cases[] = {
      {"plain text", "plain text"},
      {"\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},
      {"line\nbreak\r", "line\\x0abreak\\x0d"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"del\x7f", "del\\x7f"},
      {"c1 \xC2\x9B" "31m", "c1 \\u009b31m"},      // CSI as UTF-8
      {"raw \x9B" "31m", "raw \\x9b31m"},           // CSI as one 8-bit byte
      {"\x85\x90\x9d", "\\x85\\x90\\x9d"},         // NEL, DCS, OSC as raw bytes
      {"bad \xff\xC3", "bad \\xff\\xc3"},           // not UTF-8, cut short
      {"\xC0\x9B", "\\xc0\\x9b"},                   // an overlong form of CSI
      {"caf\xC3\xA9 \xE2\x80\xA6 \xC2\xA0", "caf\xC3\xA9 \xE2\x80\xA6 \xC2\xA0"},
  };
  for (const auto& c : cases) EXPECT_EQ(terminalSafe(c.in), c.want) << c.want;
}

TEST(Text, ParseIntAcceptsOnlyWholeNumbers) {
  EXPECT_EQ(parseInt("0080"), 80);
  EXPECT_EQ(parseInt("+5"), 5);
  EXPECT_EQ(parseInt("-5"), -5);
  EXPECT_EQ(parseInt("9223372036854775807"), INT64_MAX);
  for (const char* bad : {"", "+", "8.0", "80x", " 80", "9223372036854775808", "++1"}) {
    EXPECT_FALSE(parseInt(bad).has_value()) << bad;
  }
}

TEST(Text, Utf16BecomesUtf8WithLoneSurrogatesReplaced) {
  struct {
    std::u16string in;
    std::string want;
  } cases[] = {
      {u"svchost.exe", "svchost.exe"},
      {u"Stra\u00dfe",
       "Stra\xC3\x9F"
       "e"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      {std::u16string(1, char16_t(0xD800)) + u"x", "\xEF\xBF\xBDx"},
      {std::u16string(1, char16_t(0xDC00)), "\xEF\xBF\xBD"},
      {std::u16string(u"a\0b", 3), std::string("a\0b", 3)},  // the whole length counts
  };
  for (const auto& c : cases) EXPECT_EQ(utf8FromUtf16(c.in), c.want);
}

TEST(Text, UnicodeWhiteSpace) {
  struct {
    const char* in;
    const char* collapsed;
    const char* trimmed;
  } cases[] = {
      {" a  b ", "a b", "a  b"},
      {"\xC2\x85" "a\xC2\xA0" "b\xE3\x80\x80", "a b", "a\xC2\xA0" "b"},
      {"\xE2\x80\x82x\xE2\x80\xA8y\xE2\x80\xAF", "x y", "x\xE2\x80\xA8y"},
      {"\v\fz\r\n", "z", "z"},
      // Invalid bytes are text, not space; U+200B is not white space.
      {"\xFF \xE2\x80\x8B", "\xFF \xE2\x80\x8B", "\xFF \xE2\x80\x8B"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.collapsed, collapseWhiteSpace(c.in)) << c.in;
    EXPECT_EQ(c.trimmed, trimWhiteSpace(c.in)) << c.in;
  }
}

TEST(Text, HexDigitValue) {
  struct {
    char in;
    int want;
  } cases[] = {
      {'0', 0}, {'9', 9}, {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15},
      {'g', -1}, {'G', -1}, {'/', -1}, {':', -1}, {'@', -1}, {'`', -1}, {' ', -1}, {'\0', -1},
      {'\xC2', -1},
  };
  for (const auto& c : cases) EXPECT_EQ(c.want, hexDigitValue(c.in)) << int(c.in);
}

TEST(Text, WhiteSpaceAtMeasuresOneCharacter) {
  struct {
    std::string in;
    std::size_t at;
    std::size_t want;
  } cases[] = {
      {" x", 0, 1},
      {"x ", 0, 0},
      {"x\xE3\x80\x80", 1, 3},      // ideographic space
      {"\xE1\x9A\x80", 0, 3},       // ogham space mark
      {"\xC2\xA0", 0, 2},
      {"\xE2\x80\x8B", 0, 0},       // zero width space is no white space
      {"\xE2\x80", 0, 0},            // cut short
      {"\xC0\xA0", 0, 0},            // overlong encoding of a space
  };
  for (const auto& c : cases) EXPECT_EQ(c.want, whiteSpaceAt(c.in, c.at)) << c.in;
}

}  // namespace
}  // namespace kelvorn
