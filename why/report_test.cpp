#include "why/report.h"

#include <gtest/gtest.h>

#include "why/check.h"

namespace kelvorn {
namespace {

WhyAnswer sample() {
  WhyAnswer a;
  a.port = 3000;
  a.proto = Protocol::TCP;
  const WhyReason netsh{"unchecked", "Could not check the dynamic port range: netsh failed.", 0, ""};
  a.addresses = {{"127.0.0.1", false, true,
                  {{"listener", "Held by x\x1b[2J.", 5, "x\x1b[2J"}, netsh}},
                 {"0.0.0.0", true, true, {netsh}},
                 {"::1", false, false, {}},
                 {"::", true, true, {}}};
  a.advice = "Use another port.";
  a.holders = {{5, "x\x1b[2J", "127.0.0.1"}, {0, "", "0.0.0.0, ::"}};
  return a;
}

TEST(WhyReport, JsonKeysInTheirOrder) {
  EXPECT_EQ(whyJson(sample()),
            "{\"addresses\":[{\"addr\":\"127.0.0.1\",\"free\":false,\"available\":true,"
            "\"reasons\":[{\"kind\":\"listener\",\"text\":\"Held by x\\u001b[2J.\",\"pid\":5,"
            "\"process\":\"x\\u001b[2J\"},{\"kind\":\"unchecked\",\"text\":\"Could not check the "
            "dynamic port range: netsh failed.\",\"pid\":0,\"process\":\"\"}]},{\"addr\":\"0.0.0.0\","
            "\"free\":true,\"available\":true,\"reasons\":[{\"kind\":\"unchecked\",\"text\":\"Could not "
            "check the dynamic port range: netsh failed.\",\"pid\":0,\"process\":\"\"}]},{\"addr\":\"::1\",\"free\":false,\"available\":false,\"reasons\":[]},"
            "{\"addr\":\"::\",\"free\":true,\"available\":true,\"reasons\":[]}],"
            "\"advice\":\"Use another port.\",\"free\":false,"
            "\"holders\":[{\"pid\":5,\"process\":\"x\\u001b[2J\",\"addr\":\"127.0.0.1\"},"
            "{\"pid\":0,\"process\":\"\",\"addr\":\"0.0.0.0, ::\"}],"
            "\"port\":3000,\"proto\":\"TCP\"}");
}

TEST(WhyReport, TextBlocksEscapeControls) {
  EXPECT_EQ(whyText(sample()),
            "TCP 127.0.0.1 port 3000: not free\n  Held by x\\x1b[2J.\n"
            "TCP 0.0.0.0 port 3000: free\n"
            "TCP ::1 port 3000: unavailable (no such address on this computer)\n"
            "TCP :: port 3000: free\n"
            "Could not check the dynamic port range: netsh failed.\n"
            "Use another port.\n");
}

TEST(WhyReport, TextEscapesEightBitControls) {
  WhyAnswer a = sample();
  a.addresses = {{"127.0.0.1", false, true,
                  {{"listener", "Held by y\x9B" "2J \xC2\x9B" "2J.", 6, "y"}}}};
  a.advice = "Stop y\x9B.";
  EXPECT_EQ(whyText(a),
            "TCP 127.0.0.1 port 3000: not free\n  Held by y\\x9b2J \\u009b2J.\n"
            "Stop y\\x9b.\n");
}

TEST(WhyTarget, PortAndProtocol) {
  struct {
    const char* text;
    const char* want;
  } cases[] = {
      {"80", "TCP 80"},        {"tcp/443", "TCP 443"}, {"UDP/53", "UDP 53"},
      {"Udp/65535", "UDP 65535"}, {"0", "bad"},      {"65536", "bad"},
      {"sctp/80", "bad"},      {"tcp/", "bad"},        {"/80", "bad"},
      {"80/tcp", "bad"},       {"", "bad"},            {"+80", "bad"},
  };
  for (const auto& c : cases) {
    auto t = parseWhyTarget(c.text);
    EXPECT_EQ(t ? std::string(protocolName(t->first)) + " " + std::to_string(t->second) : "bad",
              c.want)
        << c.text;
  }
}

}  // namespace
}  // namespace kelvorn
