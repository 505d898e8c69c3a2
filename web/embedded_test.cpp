// The page as the program holds it: the count the build writes into it.
#include "web/embedded.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "remote/ports.h"

namespace kelvorn {
namespace {

TEST(Embedded, RemoteViewCountsTheProgramsDefaultPorts) {
  auto remote = webFile("remote.js");
  ASSERT_TRUE(remote.has_value());
  const std::string line = "const DEFAULT_PORT_COUNT = " + std::to_string(kDefaultPorts.size()) + ";";
  EXPECT_NE(std::string_view::npos, remote->find(line)) << *remote;
}

TEST(Embedded, NoFileKeepsTheBuildToken) {
  for (std::string_view name : webFileNames()) {
    EXPECT_EQ(std::string_view::npos, webFile(name)->find("@DEFAULT_PORT_COUNT@")) << name;
  }
}

}  // namespace
}  // namespace kelvorn
