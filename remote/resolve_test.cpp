#include "remote/resolve.h"

#include <string>

#include <gtest/gtest.h>

namespace kelvorn {
namespace {

// Only literals and localhost names here: names that are never asked of a
// resolver, so the test holds on a machine without a hosts file or a name
// server.
TEST(Resolve, LiteralsAndLocalNames) {
  struct {
    std::string host;
    bool literal;
    bool resolves;
  } cases[] = {
      {"127.0.0.1", true, true},
      {"192.168.0.25", true, true},
      {"::1", true, true},
      {"fe80::10", true, true},
      {"localhost", false, true},
      {"LocalHost.", false, true},
      {"app.localhost", false, true},
      {"", false, false},
      {std::string("localhost\0.example", 18), false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(!literalEndpoints(c.host, 0).empty(), c.literal) << c.host;
    auto found = resolveHost(c.host);
    EXPECT_EQ(found.has_value(), c.resolves) << c.host;
    if (found) {
      EXPECT_FALSE(found->empty()) << c.host;
    }
  }
  // A literal is its own one address; a localhost name is both loopback
  // addresses.
  EXPECT_EQ(resolveHost("192.168.0.25")->size(), 1u);
  EXPECT_EQ(resolveHost("localhost")->size(), 2u);
  // Brackets belong to a link, not to the address. Windows' own parser of
  // numeric addresses takes them anyway (and so its resolver always did),
  // so only the other platforms hold to it.
#ifndef _WIN32
  EXPECT_TRUE(literalEndpoints("[::1]", 0).empty());
#endif
}

}  // namespace
}  // namespace kelvorn
