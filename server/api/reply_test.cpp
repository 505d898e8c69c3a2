#include "server/api/reply.h"

#include <gtest/gtest.h>

namespace kelvorn {
namespace {

TEST(Replies, JsonAndErrorForms) {
  Response ok;
  Json j = Json::object();
  j["b"] = "<&>";
  j["a"] = 1;
  writeJSON(ok, j);
  EXPECT_EQ(200, ok.status);
  EXPECT_EQ("{\"b\":\"\\u003c\\u0026\\u003e\",\"a\":1}\n", ok.body);

  Response bad;
  fail(bad, "file not found: C:\\x \"y\"");
  EXPECT_EQ(400, bad.status);
  EXPECT_EQ("{\"error\":\"file not found: C:\\\\x \\\"y\\\"\"}\n", bad.body);
  for (const Response* r : {&ok, &bad}) {
    ASSERT_EQ(1u, r->headers.size());
    EXPECT_EQ("Content-Type", r->headers[0].first);
    EXPECT_EQ("application/json", r->headers[0].second);
  }
}

}  // namespace
}  // namespace kelvorn
