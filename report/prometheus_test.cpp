#include "report/prometheus.h"

#include <gtest/gtest.h>

#include "tests/support/prometheus_reader.h"

namespace kelvorn {
namespace {

Row row(const char* proto, int port, std::int64_t pid, const char* process, const char* health,
        std::int64_t latency, int clients) {
  Row r;
  r.listener.Proto = proto;
  r.listener.Addr = "0.0.0.0";
  r.listener.Port = port;
  r.listener.PID = pid;
  r.listener.Process = process;
  r.listener.Exposure = "all";
  r.listener.Clients = clients;
  r.probe.Health = health;
  r.probe.LatencyMs = latency;
  r.probe.Service = "Web app";
  r.probe.Kind = proto == std::string("TCP") ? "web" : "udp";
  return r;
}

TEST(Prometheus, LabelValuesAreEscapedAsTheFormatRequires) {
  struct {
    std::string in, want;
  } cases[] = {
      {"node.exe", "node.exe"},         {R"(C:\x)", R"(C:\\x)"},
      {R"(say "hi")", R"(say \"hi\")"}, {"two\nlines", R"(two\nlines)"},
      {"bad\xff", "bad\xEF\xBF\xBD"},   {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(labelValue(c.in), c.want) << c.in;
}

TEST(Prometheus, EveryTcpRowHasItsGaugesAndTwoOwnersOfOnePortStayApart) {
  Snapshot s;
  s.ScanMs = 42;
  s.Rows = {row("TCP", 80, 100, "nginx", "ok", 3, 2), row("TCP", 80, 101, "nginx", "down", 0, 0),
            row("TCP", 443, 100, "we\"ird\\na\nme", "slow", 1250, 0),
            row("TCP", 8080, 7, "api", "warn", 5, 1), row("UDP", 53, 9, "dns", "n/a", 0, 0)};
  const std::string text = prometheusText(s);
  const test::Exposition e = test::parseExposition(text);
  ASSERT_EQ(e.error, "") << text;
  // Base units: the probe's whole milliseconds become exact decimal seconds.
  EXPECT_NE(text.find("kelvorn_scan_duration_seconds 0.042\n"), std::string::npos) << text;
  EXPECT_NE(text.find("} 1.25\n"), std::string::npos) << text;

  for (const char* name :
       {"kelvorn_listener_up", "kelvorn_listener_latency_seconds", "kelvorn_listener_clients",
        "kelvorn_scan_duration_seconds", "kelvorn_scan_error"}) {
    EXPECT_EQ(e.type.at(name), "gauge") << name;
    EXPECT_FALSE(e.help.at(name).empty()) << name;
  }
  // Up means "accepts connections and answers": a server answering 503
  // (warn) is up, only down is not.
  EXPECT_EQ(e.help.at("kelvorn_listener_up"),
            "1 when the TCP listener accepts connections and answers (any health but down: ok, "
            "slow or warn), else 0.");
  const auto up = e.of("kelvorn_listener_up");
  ASSERT_EQ(up.size(), 4u);  // TCP rows only
  struct {
    const char* pid;
    double up, latency, clients;
  } want[] = {{"100", 1, 0.003, 2}, {"101", 0, 0, 0}, {"100", 1, 1.25, 0}, {"7", 1, 0.005, 1}};
  const auto latency = e.of("kelvorn_listener_latency_seconds");
  const auto clients = e.of("kelvorn_listener_clients");
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(up[i]->labels.at("pid"), want[i].pid) << i;
    EXPECT_EQ(up[i]->value, want[i].up) << i;
    EXPECT_EQ(latency[i]->value, want[i].latency) << i;
    EXPECT_EQ(clients[i]->value, want[i].clients) << i;
    EXPECT_EQ(latency[i]->labels, up[i]->labels) << i;
    EXPECT_EQ(clients[i]->labels, up[i]->labels) << i;
  }
  EXPECT_EQ(up[0]->labels, (std::map<std::string, std::string>{{"proto", "TCP"},
                                                               {"port", "80"},
                                                               {"pid", "100"},
                                                               {"process", "nginx"},
                                                               {"service", "Web app"},
                                                               {"kind", "web"},
                                                               {"exposure", "all"}}));
  EXPECT_EQ(up[2]->labels.at("process"), "we\"ird\\na\nme");
  ASSERT_EQ(e.of("kelvorn_scan_duration_seconds").size(), 1u);
  EXPECT_EQ(e.of("kelvorn_scan_duration_seconds")[0]->value, 0.042);
  EXPECT_EQ(e.of("kelvorn_scan_error")[0]->value, 0);
}

TEST(Prometheus, UnreadableTablesShowAsAScanError) {
  Snapshot s;
  s.Error = "could not read the Windows port tables";
  const test::Exposition e = test::parseExposition(prometheusText(s));
  ASSERT_EQ(e.error, "");
  EXPECT_TRUE(e.of("kelvorn_listener_up").empty());
  ASSERT_EQ(e.of("kelvorn_scan_error").size(), 1u);
  EXPECT_EQ(e.of("kelvorn_scan_error")[0]->value, 1);
}

TEST(Prometheus, TheTestReaderRejectsWhatTheCollectorRejects) {
  struct {
    const char* text;
  } bad[] = {
      {"a 1"},                           // no final line feed
      {"a{x=\"1\"} 1\na{x=\"1\"} 2\n"},  // duplicate series
      {"a{x=\"\\t\"} 1\n"},              // an escape the format lacks
      {"a{x=\"1} 1\n"},                  // value not closed
      {"a 1\nb 1\na 2\n"},               // samples of one metric apart
      {"a 1\n# TYPE a gauge\n"},         // type after the samples
      {"1a 1\n"},                        // bad name
      {"a one\n"},                       // bad value
  };
  for (const auto& b : bad) EXPECT_NE(test::parseExposition(b.text).error, "") << b.text;
}

}  // namespace
}  // namespace kelvorn
