#include "core/json.h"

#include <gtest/gtest.h>

namespace kelvorn {
namespace {

TEST(Json, MarkupCharactersAreEscapedAndInvalidUtf8Replaced) {
  Json j = Json::object();
  j["title"] = "<img src=x onerror=alert(1)> & \"q\" \xff\xfe end";
  EXPECT_EQ(dumpJson(j),
            "{\"title\":\"\\u003cimg src=x onerror=alert(1)\\u003e \\u0026 \\\"q\\\" "
            "\xEF\xBF\xBD\xEF\xBF\xBD end\"}");
}

TEST(Json, IndentedOutputUsesTwoSpaces) {
  Json j = Json::object();
  j["a"] = 1;
  j["b"] = nullptr;
  EXPECT_EQ(dumpJson(j, 2), "{\n  \"a\": 1,\n  \"b\": null\n}");
}

// Each byte that is not part of a valid sequence becomes one U+FFFD, as page
// titles are cleaned.
TEST(Json, WriterReplacesEachInvalidByte) {
  struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"\xff\xfe", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xE2\x82"
       "A",
       "\"\xEF\xBF\xBD\xEF\xBF\xBD"
       "A\""},
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},  // an overlong "/"
      {"ok\xE2\x82\xAC", "\"ok\xE2\x82\xAC\""},
  };
  for (const auto& c : cases) {
    JsonWriter w;
    w.value(c.in);
    EXPECT_EQ(w.take(), c.want) << c.in;
  }
}

}  // namespace
}  // namespace kelvorn
