#include "why/readers.h"

#include <gtest/gtest.h>

namespace kelvorn {
namespace {

std::string render(const std::expected<std::vector<PortRange>, std::string>& r) {
  if (!r) return "error: " + r.error();
  std::string out;
  for (const PortRange& p : *r) {
    out += std::to_string(p.first) + "-" + std::to_string(p.last) + (p.administered ? "*" : "") + " ";
  }
  return out;
}

TEST(ExcludedRanges, ReadByNumbersInAnyLanguage) {
  const char* english =
      "\r\nProtocol tcp Port Exclusion Ranges\r\n\r\nStart Port    End Port\r\n"
      "----------    --------\r\n      5357        5357\r\n     50000       50059     *\r\n"
      "     50060       50159\r\n\r\n* - Administered port exclusions.\r\n\r\n";
  const char* german =
      "\r\nProtokoll tcp Portausschlussbereiche\r\n\r\nStartport    Endport\r\n"
      "----------    --------\r\n      1080        1179\r\n      2869        2869     *\r\n"
      "\r\n* - Verwaltete Portausschl\xc3\xbcsse.\r\n\r\n";
  const char* none =
      "\nProtocol udp Port Exclusion Ranges\n\nStart Port    End Port\n----------    --------\n\n"
      "* - Administered port exclusions.\n";
  struct {
    const char* name;
    const char* text;
    const char* want;
  } cases[] = {
      {"english", english, "5357-5357 50000-50059* 50060-50159 "},
      {"german", german, "1080-1179 2869-2869* "},
      {"no ranges", none, ""},
      {"a command netsh lacks", "The following command was not found: interface ipv4 show.\r\n",
       "error: netsh gave no port table"},
      {"empty", "", "error: netsh gave no port table"},
      {"out-of-range numbers are no range", "----\n 70000 70001\n 1 2 x\n 3 4\n", "3-4 "},
  };
  for (const auto& c : cases) EXPECT_EQ(render(parseExcludedRanges(c.text)), c.want) << c.name;
}

TEST(DynamicPorts, StartAndCount) {
  struct {
    const char* name;
    const char* text;
    const char* want;
  } cases[] = {
      {"english",
       "\r\nProtocol tcp Dynamic Port Range\r\n---------------------------------\r\n"
       "Start Port      : 49152\r\nNumber of Ports : 16384\r\n\r\n",
       "49152-65535"},
      {"german",
       "\r\nProtokoll tcp Dynamischer Portbereich\r\n---------------------------------\r\n"
       "Startport       : 1025\r\nAnzahl der Ports : 3976\r\n",
       "1025-5000"},
      {"past the last port", "Start Port : 60000\nNumber of Ports : 9000\n", "error"},
      {"missing count", "Start Port : 49152\n", "error"},
      {"an error message", "The requested operation requires elevation.\n", "error"},
  };
  for (const auto& c : cases) {
    auto r = parseDynamicPorts(c.text);
    EXPECT_EQ(r ? std::to_string(r->first) + "-" + std::to_string(r->last) : "error", c.want)
        << c.name;
  }
}

TEST(ProcSysValues, LimitsListsAndCapabilities) {
  EXPECT_EQ(parseSysInt("1024\n").value_or(-1), 1024);
  EXPECT_EQ(parseSysInt("0\n").value_or(-1), 0);
  EXPECT_FALSE(parseSysInt("ten\n"));
  EXPECT_FALSE(parseSysInt(""));
  auto range = parseSysRange("32768\t60999\n");
  ASSERT_TRUE(range);
  EXPECT_EQ(*range, (PortRange{32768, 60999, false}));
  EXPECT_FALSE(parseSysRange("32768\n"));

  struct {
    const char* list;
    int port;
    const char* want;
  } reserved[] = {
      {"\n", 8080, "no"},           {"8080\n", 8080, "yes"},   {"8080,9000-9010\n", 9005, "yes"},
      {"8080,9000-9010\n", 9011, "no"}, {"1-2,x\n", 5, "error"}, {"", 1, "no"},
  };
  for (const auto& c : reserved) {
    auto r = reservedPortsHold(c.list, c.port);
    EXPECT_EQ(r ? (*r ? "yes" : "no") : "error", std::string(c.want)) << c.list << c.port;
  }

  EXPECT_EQ(mayBindLowPorts("Name:\tx\nCapEff:\t000001ffffffffff\n").value_or(false), true);
  EXPECT_EQ(mayBindLowPorts("CapEff:\t0000000000000400\n").value_or(false), true);
  EXPECT_EQ(mayBindLowPorts("CapEff:\t0000000000000000\n").value_or(true), false);
  EXPECT_FALSE(mayBindLowPorts("Name:\tx\n"));
}

TEST(ProcNetTcp, CountsTimeWaitOnTheLocalPort) {
  const char* table =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
      "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 1\n"
      "   1: 0100007F:1F90 0100007F:D431 06 00000000:00000000 03:00000F3A 00000000     0        0 0\n"
      "   2: 0100007F:D432 0100007F:1F90 06 00000000:00000000 03:00000F3A 00000000     0        0 0\n"
      "   3: 0100007F:1F90 0100007F:D433 06 00000000:00000000 03:00000F3A 00000000     0        0 0\n";
  EXPECT_EQ(countTimeWait(table, 8080).value_or(-1), 2);
  EXPECT_EQ(countTimeWait(table, 54322).value_or(-1), 1);
  EXPECT_FALSE(countTimeWait("garbage\n", 8080));
}

TEST(UrlPrefix, PortOfAReservation) {
  struct {
    const char* url;
    int want;
  } cases[] = {
      {"http://+:80/Temporary_Listen_Addresses/", 80}, {"https://*:5986/wsman/", 5986},
      {"http://localhost/app/", 80},                   {"https://[::1]:8443/", 8443},
      {"https://[::1]/", 443},                         {"nonsense", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(urlPrefixPort(c.url), c.want) << c.url;
}

}  // namespace
}  // namespace kelvorn
