#include <gtest/gtest.h>

#include <string>

#include "probe/title.h"

namespace kelvorn {
namespace {

TEST(Title, Rules) {
  const std::string body200(200, 'x');
  const std::string ninety(90, 'a');
  struct {
    std::string body;
    std::string contentType;
    std::string want;
  } cases[] = {
      {"<html><head><title>Vite App</title></head>", "text/html", "Vite App"},
      {"<TITLE lang=\"en\">Upper</TiTlE>", "", "Upper"},
      {"<title>\n  Hello &amp; World   </title>", "", "Hello & World"},
      {"<title>one\r\ntwo\tthree</title><title>second</title>", "", "one two three"},
      {"<title>" + ninety + "</title>", "", ninety},
      {"<title>" + ninety + "b</title>", "", ninety + "..."},
      // Once the title element matches, no other rule is tried.
      {"<title></title>", "application/json", ""},
      {"<title> \xC2\xA0 </title>short", "", ""},
      {"{\"a\": 1}", "application/json; charset=utf-8", "JSON: {\"a\": 1}"},
      {"", "application/json", "JSON: "},
      {body200, "application/json", "JSON: " + std::string(60, 'x') + "..."},
      {"ok\n", "text/plain", "ok"},
      {"  a\n b  ", "text/plain", "a\n b"},
      {"&amp;", "text/plain", "&amp;"},
      {body200, "text/plain", ""},
      {"", "text/plain", ""},
      // An unclosed title element does not match; the body is short.
      {"<title>open", "", "<title>open"},
      // JSON is matched in lower case only.
      {"{}", "application/JSON", "{}"},
      // Bytes that are not UTF-8 (a Latin-1 page, a hostile one) never pass.
      {"<title>caf\xE9 \xFF</title>", "", "caf\xEF\xBF\xBD \xEF\xBF\xBD"},
      {"<title>\x9B" "2J</title>", "", "\xEF\xBF\xBD" "2J"},
      {"{\"t\": \"\x9B\"}", "application/json", "JSON: {\"t\": \"\xEF\xBF\xBD\"}"},
      {"\x9B" "2J", "text/plain", "\xEF\xBF\xBD" "2J"},
      {"<title>A <b>bold</b> &lt;move&gt;</title>", "", "A <b>bold</b> <move>"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.want, pageTitle(c.body, c.contentType)) << c.body;
}

// The cut counts bytes, and never splits a character.
TEST(Title, CutCountsBytesBetweenCharacters) {
  std::string even, odd = "a";
  for (int i = 0; i < 46; ++i) {
    even += "\xC3\xA9";  // 92 bytes: byte 90 starts a character
    odd += "\xC3\xA9";   // 93 bytes: byte 90 is inside one
  }
  EXPECT_EQ(even.substr(0, 90) + "...", pageTitle("<title>" + even + "</title>", ""));
  EXPECT_EQ(odd.substr(0, 89) + "...", pageTitle("<title>" + odd + "</title>", ""));
}

TEST(Title, OnlyInsideTheBodyRead) {
  const std::string filler(65530, ' ');
  const std::string unclosed = filler + "<title>late";
  const std::string closed = filler + "<title>x</title>";
  std::string_view raw;
  EXPECT_FALSE(findTitle(unclosed, raw));
  EXPECT_TRUE(findTitle(closed, raw));
  EXPECT_EQ("x", raw);
}

TEST(Title, Entities) {
  struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"&amp;&lt;&gt;&quot;&apos;", "&<>\"'"},
      {"&copy; &COPY; &copy", "\xC2\xA9 \xC2\xA9 \xC2\xA9"},
      {"&hellip;", "\xE2\x80\xA6"},
      {"&hellip", "&hellip"},           // not a legacy name: needs its ";"
      {"&notit;", "\xC2\xACit;"},       // longest legacy prefix
      {"&ampx", "&x"},
      {"&NotEqualTilde;", "\xE2\x89\x82\xCC\xB8"},  // two code points
      {"&#65;&#x42;&#X43;&#68", "ABCD"},
      {"&#128;", "\xE2\x82\xAC"},       // Windows-1252 euro sign
      {"&#0;&#xD800;&#x110000;&#99999999999;", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"&#; &#x; & &; &nosuch;", "&#; &#x; & &; &nosuch;"},
      {"a&amp", "a&"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.want, decodeEntities(c.in)) << c.in;
}

}  // namespace
}  // namespace kelvorn
