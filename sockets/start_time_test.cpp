#include "sockets/start_time.h"

#include <gtest/gtest.h>

namespace kelvorn {
namespace {

TEST(StatStartTime, Field22CountedAfterTheName) {
  // Fields 3 to 21, then the start time and the rest of the line.
  const std::string middle = " S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 ";
  struct {
    std::string stat;
    std::optional<std::uint64_t> want;
  } cases[] = {
      {"1234 (python3)" + middle + "987654 1000 2000\n", 987654},
      // A name with spaces and parentheses of its own.
      {"1234 (a) b (c) d)" + middle + "42 1000\n", 42},
      {"1234 (x)" + middle + "18446744073709551615", 18446744073709551615u},
      {"1234 (x)" + middle, std::nullopt},
      {"1234 (x)" + middle + "12x 1", std::nullopt},
      {"1234 (x)" + middle + "-5 1", std::nullopt},
      {"1234 x" + middle + "42 1", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(c.want, statStartTime(c.stat)) << c.stat;
  // The parent's ID is field 4, counted the same way.
  EXPECT_EQ(statParent("1234 (a) b (c) d) S 4100 2 3\n"), 4100u);
  EXPECT_EQ(statParent("1234 (x) S"), std::nullopt);
}

}  // namespace
}  // namespace kelvorn
