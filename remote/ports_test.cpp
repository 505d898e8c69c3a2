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
      // Separators and order as written; a port named again keeps its first
      // place.
      {"80, 443;8080 8000-8002", "80,443,8080,8000,8001,8002"},
      {"443,80,443", "443,80"},
      {" 22 ", "22"},
      {"9-7,7-9", "error: bad port range \"9-7\""},
      {"3-4,2-3", "3,4,2"},
      {"5-9,1-10", "5,6,7,8,9,1,2,3,4,10"},
      {"7,5-9,6", "7,5,6,8,9"},
      {"65535,65534-65535,1-1", "65535,65534,1"},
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

// The limit holds for each range by itself: neither the number of fields
// nor the total number of ports is limited.
TEST(ParsePorts, TheLimitIsPerRange) {
  struct {
    std::string text;
    std::size_t count;  // ports in the list; 0 when refused
    std::string refused;  // the field named by the error
  } cases[] = {
      {"1-2000, 2001-4000", 4000, ""},
      {"1-2000,2001-4000,4001-6000,6001-8000", 8000, ""},
      {"1-2000, 5000", 2001, ""},
      {"1-1500, 1000-2500", 2500, ""},
      {"1-2000, 1-2000, 80, 2000", 2000, ""},
      {"1-2000, 2001-4001", 0, "2001-4001"},
      {"80, 1-2001", 0, "1-2001"},
  };
  for (const auto& c : cases) {
    auto got = parsePorts(c.text);
    if (c.refused.empty()) {
      ASSERT_TRUE(got) << c.text << ": " << got.error();
      EXPECT_EQ(c.count, got->size()) << c.text;
    } else {
      ASSERT_FALSE(got) << c.text;
      EXPECT_EQ("range \"" + c.refused + "\" is too large (max 2000 ports at a time)",
                got.error())
          << c.text;
    }
  }
  // Every port in 33 ranges, as one list, and the same list backwards.
  std::string all, backwards;
  for (int lo = 1; lo <= 65535; lo += 2000) {
    const std::string field = std::to_string(lo) + "-" + std::to_string(std::min(lo + 1999, 65535));
    all += field + ",";
    backwards = field + "," + backwards;
  }
  EXPECT_EQ(parsePorts(all).value(), iota(1, 65535));
  auto reversed = parsePorts(backwards).value();
  ASSERT_EQ(65535u, reversed.size());
  EXPECT_EQ(64001, reversed.front());
  EXPECT_EQ(std::set<int>(reversed.begin(), reversed.end()).size(), 65535u);
}

// A list that names the same ports over and over, or many overlapping
// ranges, still gives each port once in the order first named.
TEST(ParsePorts, RepeatsAndOverlapsGiveEachPortOnce) {
  std::string overlapping;
  for (int lo = 1; lo <= 3000; ++lo)
    overlapping += std::to_string(lo) + "-" + std::to_string(lo + 1999) + ",";
  EXPECT_EQ(parsePorts(overlapping).value(), iota(1, 4999));
  std::string repeated;
  for (int i = 0; i < 50000; ++i) repeated += "100-2099;";
  repeated += "1";
  auto got = parsePorts(repeated).value();
  ASSERT_EQ(2001u, got.size());
  EXPECT_EQ(100, got.front());
  EXPECT_EQ(2099, got[1999]);
  EXPECT_EQ(1, got.back());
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
