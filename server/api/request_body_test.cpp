#include "server/api/request_body.h"

#include <gtest/gtest.h>

namespace kelvorn {
namespace {

// The action request's shape: one text, one integer, one bool is all the
// decoding ever has to handle.
struct Target {
  std::string Do = "keep";
  std::int64_t PID = 7;
  bool Flag = true;
};

std::string render(const Target& t) {
  return t.Do + "|" + std::to_string(t.PID) + "|" + (t.Flag ? "true" : "false");
}

std::string decode(std::string body, bool tooLarge, Target& t) {
  const JsonField fields[] = {{"do", &t.Do}, {"pid", &t.PID}, {"flag", &t.Flag}};
  Request req;
  req.body = std::move(body);
  req.bodyTooLarge = tooLarge;
  auto r = readBody(req, fields);
  return r ? "" : r.error();
}

TEST(ReadBody, DecodesOneValueIntoTheFields) {
  const std::string mib(kRequestBodyLimit, ' ');
  struct {
    const char* name;
    std::string body;
    bool tooLarge;
    const char* error;  // "" for none, "*" for any decoder message
    const char* want;
  } cases[] = {
      {"empty", "", false, "EOF", "keep|7|true"},
      {"blanks only", " \r\n\t", false, "EOF", "keep|7|true"},
      {"null", "null", false, "", "keep|7|true"},
      {"null field", R"({"do":null,"pid":null})", false, "", "keep|7|true"},
      {"all fields", R"({"do":"kill","pid":42,"flag":false})", false, "", "kill|42|false"},
      {"missing key keeps", R"({"pid":1})", false, "", "keep|1|true"},
      {"unknown keys", R"({"x":[1,{"do":"no"}],"do":"open"})", false, "", "open|7|true"},
      {"capitals", R"({"DO":"folder","Pid":3})", false, "", "folder|3|true"},
      {"repeated key, last wins", R"({"do":"a","DO":"b","do":"c"})", false, "", "c|7|true"},
      {"kelvin sign folds to k", "{\"\xE2\x84\xAA\":1,\"do\":\"x\"}", false, "", "x|7|true"},
      {"trailing garbage ignored", R"({"do":"kill"} xyz {)", false, "", "kill|7|true"},
      {"second value ignored", R"({"pid":1}{"pid":2})", false, "", "keep|1|true"},
      {"text for number", R"({"pid":"1","do":"still"})", false,
       R"(json: cannot unmarshal string into field "pid" of type int64)", "still|7|true"},
      {"fraction for integer", R"({"pid":1.5})", false,
       R"(json: cannot unmarshal number 1.5 into field "pid" of type int64)", "keep|7|true"},
      {"exponent for integer", R"({"pid":1e2})", false, "*", "keep|7|true"},
      {"too big for int64", R"({"pid":9223372036854775808})", false, "*", "keep|7|true"},
      {"int64 min", R"({"pid":-9223372036854775808})", false, "", "keep|-9223372036854775808|true"},
      {"number for bool", R"({"flag":1})", false, "*", "keep|7|true"},
      {"object for text", R"({"do":{"a":1}})", false, "*", "keep|7|true"},
      {"array at top", R"([1,2])", false, "*", "keep|7|true"},
      {"text at top", R"("kill")", false, "*", "keep|7|true"},
      {"malformed applies nothing", R"({"do":"kill","pid":)", false, "unexpected EOF",
       "keep|7|true"},
      {"bad token", R"({"do":kill})", false, "*", "keep|7|true"},
      {"value ends inside the limit", R"({"do":"kill"})" + mib, true, "", "kill|7|true"},
      {"value runs past the limit", R"({"do":")" + mib, true, "http: request body too large",
       "keep|7|true"},
      {"blanks past the limit", mib, true, "http: request body too large", "keep|7|true"},
      {"number up to the limit", std::string(kRequestBodyLimit, '1'), true, "http: request body too large",
       "keep|7|true"},
      {"kept text beyond the limit", R"({"do":")" + mib + R"("})", false,
       "http: request body too large", "keep|7|true"},
  };
  for (const auto& c : cases) {
    Target t;
    std::string err = decode(c.body, c.tooLarge, t);
    if (std::string(c.error) == "*") {
      EXPECT_FALSE(err.empty()) << c.name;
    } else {
      EXPECT_EQ(c.error, err) << c.name;
    }
    EXPECT_EQ(c.want, render(t)) << c.name;
  }
}

TEST(ReadBody, DeepNestingIsAnErrorNotACrash) {
  for (const std::string& body : {std::string(kRequestBodyLimit, '['), [] {
                                    std::string s;
                                    for (int i = 0; i < 100000; ++i) s += "{\"a\":";
                                    return s + "1" + std::string(100000, '}');
                                  }()}) {
    Target t;
    std::string err = decode(body, false, t);
    EXPECT_FALSE(err.empty());
    EXPECT_LT(err.size(), 300u) << "the message never carries the body";
    EXPECT_EQ("keep|7|true", render(t));
  }
}

}  // namespace
}  // namespace kelvorn
