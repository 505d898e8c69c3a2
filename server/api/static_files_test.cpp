#include "server/api/static_files.h"

#include <gtest/gtest.h>

#include "tests/support/test_server.h"
#include "web/embedded.h"

namespace kelvorn {
namespace {

using testing::headerOf;
using testing::TestServer;

TEST(Static, EveryEmbeddedFileIsServedWithItsType) {
  TestServer s;
  s.start();
  auto names = webFileNames();
  for (std::string_view name : names) {
    std::string path = "/";
    path.append(name);
    Response r = s.call("GET", path);
    EXPECT_EQ(200, r.status) << name;
    EXPECT_EQ(*webFile(name), r.body) << name;
    EXPECT_EQ(contentTypeFor(name), headerOf(r, "Content-Type")) << name;
    EXPECT_EQ("no-store", headerOf(r, "Cache-Control")) << name;
  }
  Response root = s.call("GET", "/");
  if (auto index = webFile("index.html")) {
    EXPECT_EQ(200, root.status);
    EXPECT_EQ(*index, root.body);
    EXPECT_EQ("text/html; charset=utf-8", headerOf(root, "Content-Type"));
  } else {
    EXPECT_EQ(404, root.status);
  }
  EXPECT_EQ(404, s.call("GET", "/CMakeLists.txt").status);
  EXPECT_EQ(404, s.call("GET", "/embedded.h").status);
  EXPECT_EQ(404, s.call("GET", "/x/index.html").status);
  EXPECT_EQ(404, s.call("GET", "/index.html/").status);
}

TEST(Static, ContentTypeFollowsTheExtension) {
  struct {
    const char* name;
    const char* want;
  } cases[] = {
      {"index.html", "text/html; charset=utf-8"},
      {"app.css", "text/css; charset=utf-8"},
      {"app.js", "text/javascript; charset=utf-8"},
      {"icon.png", "image/png"},
      {"ICON.PNG", "image/png"},
      {"data.bin", "application/octet-stream"},
      {"noext", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.want, contentTypeFor(c.name)) << c.name;
}

}  // namespace
}  // namespace kelvorn
