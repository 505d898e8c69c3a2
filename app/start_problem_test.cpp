// What a start that cannot bind its port says after its first line.
#include "app/start_problem.h"

#include <gtest/gtest.h>

namespace kelvorn {
namespace {

WhyAddress at(std::string addr, std::vector<WhyReason> reasons) {
  return {std::move(addr), reasons.empty(), true, std::move(reasons)};
}

TEST(StartProblem, NamesTheHolderOrTheRangeAndAFreePort) {
  const WhyReason python{"listener", "held by python3", 1234, "python3"};
  const WhyReason unnamed{"listener", "held by another account", 0, ""};
  const WhyReason range{"excluded", "Windows excludes ports 47200 to 47299 (IPv4).", 0, ""};
  const WhyReason note{"ephemeral", "Outgoing connections may take it.", 0, ""};
  struct {
    const char* what;
    std::vector<WhyAddress> addresses;
    int freePort;
    std::string want;
  } cases[] = {
      {"a holder on loopback, and a free port",
       {at("127.0.0.1", {note, python}), at("0.0.0.0", {})},
       47291,
       "first\nIt is held by python3 (PID 1234).\n"
       "Port 47291 is free: start Kelvorn with -port 47291."},
      {"the first named holder only", {at("127.0.0.1", {unnamed, python, python})}, 0,
       "first\nIt is held by python3 (PID 1234)."},
      {"a holder elsewhere is not Kelvorn's obstacle", {at("::1", {python})}, 8081,
       "first\nPort 8081 is free: start Kelvorn with -port 8081."},
      {"an excluded range", {at("127.0.0.1", {range}), at("0.0.0.0", {range})}, 47300,
       "first\nWindows excludes ports 47200 to 47299 (IPv4).\n"
       "Port 47300 is free: start Kelvorn with -port 47300."},
      {"nothing known, no free port", {}, 0, "first"},
  };
  for (const auto& c : cases) {
    WhyAnswer why;
    why.addresses = c.addresses;
    EXPECT_EQ(c.want, startProblemText("first", why, c.freePort)) << c.what;
  }
}

}  // namespace
}  // namespace kelvorn
