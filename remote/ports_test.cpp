#include "remote/ports.h"

#include <algorithm>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "probe/catalogue.h"
#include "probe/probe.h"

namespace kelvorn {
namespace {

// The list as "1,2,3", or the error text prefixed with "error: ".
std::string render(std::string_view text) {
  auto got = parsePorts(text);
  if (!got) return "error: " + got.error();
  std::string out;
  for (int p : *got) {
    if (!out.empty()) out += ',';
    out += std::to_string(p);
  }
  return out;
}

TEST(ParsePorts, Cases) {
  struct {
    const char* text;
    const char* want;
  } cases[] = {
      // No port at all is not an error: the caller picks the defaults.
      {"", ""},
      {"   ", ""},
      {", ; ,", ""},
      {",,;;  ", ""},
      // Separators, order and duplicates as written.
      {"80, 443;8080 8000-8002", "80,443,8080,8000,8001,8002"},
      {"443,80,443", "443,80,443"},
      {" 22 ", "22"},
      {"9-7,7-9", "error: bad port range \"9-7\""},
      {"3-4,2-3", "3,4,2,3"},
      // Numbers.
      {"5-5", "5"},
      {"+80", "80"},
      {"0080", "80"},
      {"+0080-+0081", "80,81"},
      {"65535", "65535"},
      {"1", "1"},
      {"++80", "error: bad port \"++80\""},
      {"0", "error: bad port \"0\""},
      {"65536", "error: bad port \"65536\""},
      {"abc", "error: bad port \"abc\""},
      {"80x", "error: bad port \"80x\""},
      {"8.0", "error: bad port \"8.0\""},
      {"8_0", "error: bad port \"8_0\""},
      {"9223372036854775807", "error: bad port \"9223372036854775807\""},
      {"9223372036854775808", "error: bad port \"9223372036854775808\""},
      {"99999999999999999999999", "error: bad port \"99999999999999999999999\""},
      // Ranges: bounds first, then size.
      {"1-2001", "error: range \"1-2001\" is too large (max 2000 ports at a time)"},
      {"0-10", "error: bad port range \"0-10\""},
      {"10-5", "error: bad port range \"10-5\""},
      {"1-65536", "error: bad port range \"1-65536\""},
      {"1-70000", "error: bad port range \"1-70000\""},
      {"-80", "error: bad port range \"-80\""},
      {"80-", "error: bad port range \"80-\""},
      {"1-2-3", "error: bad port range \"1-2-3\""},
      {"5--6", "error: bad port range \"5--6\""},
      {"-", "error: bad port range \"-\""},
      {"1-99999999999999999999", "error: bad port range \"1-99999999999999999999\""},
      // Only ",", " " and ";" separate.
      {"8000 - 8100", "error: bad port range \"-\""},
      {"80\t443", "error: bad port \"80\\t443\""},
      {"80\n443", "error: bad port \"80\\n443\""},
      {"80|443", "error: bad port \"80|443\""},
      // The first bad field ends the parse, and nothing of the list is kept.
      {"22, nonsense, 80", "error: bad port \"nonsense\""},
      {"22, 1-3000, x", "error: range \"1-3000\" is too large (max 2000 ports at a time)"},
      // The field is quoted with escapes.
      {"8\"0", "error: bad port \"8\\\"0\""},
      {"8\\0", "error: bad port \"8\\\\0\""},
      {"1-\x01", "error: bad port range \"1-\\x01\""},
      {"8\xff", "error: bad port \"8\\xff\""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.want, render(c.text)) << c.text;
}

std::vector<int> iota(int from, int to) {
  std::vector<int> v(static_cast<std::size_t>(to - from + 1));
  std::iota(v.begin(), v.end(), from);
  return v;
}

TEST(ParsePorts, LargeRanges) {
  EXPECT_EQ(parsePorts("1-2000").value(), iota(1, 2000));
  EXPECT_EQ(parsePorts("64536-65535").value(), iota(64536, 65535));
}

TEST(ParsePorts, AtMost2000DistinctPortsInOneList) {
  const std::string tooLarge = " is too large (max 2000 ports at a time)";
  struct {
    std::string text;
    std::string want;  // the field that passes the cap; "" when accepted
  } cases[] = {
      {"1-2000, 2001-4000", "2001-4000"},
      {"1-1000, 1001-2000", ""},
      {"1-1999, 5000", ""},
      {"1-2000, 5000", "5000"},
      // Ports named again do not count twice.
      {"1-2000, 1-2000, 80, 2000", ""},
      {"1-1500, 1000-2500", "1000-2500"},
      {"1-1000, 1001-2000, 2001-2001", "2001-2001"},
  };
  // Every port in 33 ranges, as one list.
  std::string all;
  for (int lo = 1; lo <= 65535; lo += 2000)
    all += std::to_string(lo) + "-" + std::to_string(std::min(lo + 1999, 65535)) + ",";
  EXPECT_EQ("range \"2001-4000\"" + tooLarge, parsePorts(all).error());
  for (const auto& c : cases) {
    auto got = parsePorts(c.text);
    if (c.want.empty()) {
      EXPECT_TRUE(got) << c.text << ": " << got.error();
    } else {
      ASSERT_FALSE(got) << c.text;
      EXPECT_EQ("range \"" + c.want + "\"" + tooLarge, got.error()) << c.text;
    }
  }
}

TEST(DefaultPorts, CataloguePortsThenTheOthersWithoutDuplicates) {
  // The catalogue's ports marked for the default scan, each one a port the
  // probe names, come first in ascending order.
  std::vector<int> marked;
  for (const CataloguePort& e : kCataloguePorts) {
    if (e.inDefaultScan != InDefaultScan::Yes) continue;
    marked.push_back(e.port);
    KnownLookup known = lookupPort(e.port);
    EXPECT_TRUE(known.found) << e.port;
    EXPECT_EQ(known.entry.Name, e.name) << e.port;
  }
  std::sort(marked.begin(), marked.end());
  ASSERT_EQ(kDefaultPorts.size(), marked.size() + kDefaultPortsBeyondCatalogue.size());
  const auto beyond = kDefaultPorts.begin() + static_cast<std::ptrdiff_t>(marked.size());
  EXPECT_EQ(std::vector<int>(kDefaultPorts.begin(), beyond), marked);
  // The rest follow as listed.
  EXPECT_EQ(
      std::vector<int>(beyond, kDefaultPorts.end()),
      std::vector<int>(kDefaultPortsBeyondCatalogue.begin(), kDefaultPortsBeyondCatalogue.end()));
  EXPECT_EQ(std::set<int>(kDefaultPorts.begin(), kDefaultPorts.end()).size(), kDefaultPorts.size());
  for (int port : kDefaultPorts) {
    EXPECT_GE(port, 1);
    EXPECT_LE(port, 65535);
  }
}

// The size is a constant: the page is built with it.
static_assert(kDefaultPorts.size() > kDefaultPortsBeyondCatalogue.size());

}  // namespace
}  // namespace kelvorn
