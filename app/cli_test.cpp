#include "app/cli.h"

#include <gtest/gtest.h>

#include "core/types.h"

namespace kelvorn {
namespace {

std::string render(const std::vector<std::string>& args) {
  auto r = parseCommandLine(args);
  if (!r) {
    std::string first = r.error().message.substr(0, r.error().message.find('\n'));
    return "exit " + std::to_string(r.error().status) + (r.error().toStdout ? " stdout" : "") +
           ": " + first;
  }
  std::string out = "headless=" + std::to_string(r->headless) + " port=" + std::to_string(r->port) +
                    " once=" + std::to_string(r->scanOnce);
  if (r->who != 0) out += " who=" + std::to_string(r->who);
  if (r->why != 0)
    out += std::string(r->whyUdp ? " why=udp/" : " why=tcp/") + std::to_string(r->why);
  if (r->format == Options::Format::Prometheus) out += " format=prometheus";
  if (r->history) out += " history=" + std::to_string(r->historyPort);
  return out;
}

// The release names the platform after the version.
#ifdef _WIN32
const std::string kVersionText = std::string("kelvorn ") + kVersion + " windows-x64";
#else
const std::string kVersionText = std::string("kelvorn ") + kVersion + " linux-x64";
#endif

TEST(CommandLine, Switches) {
  struct {
    std::vector<std::string> args;
    std::string want;
  } cases[] = {
      {{}, "headless=0 port=47290 once=0"},
      {{"-scan-once", "-headless", "-port=1"}, "headless=1 port=1 once=1"},
      {{"--scan-once"}, "headless=0 port=47290 once=1"},
      {{"-port", "8080"}, "headless=0 port=8080 once=0"},
      {{"--port=9000"}, "headless=0 port=9000 once=0"},
      {{"-port", "47290", "extra", "-headless"}, "headless=0 port=47290 once=0"},
      {{"--", "-headless"}, "headless=0 port=47290 once=0"},
      {{"-headless=false"}, "headless=0 port=47290 once=0"},
      {{"-headless=T"}, "headless=1 port=47290 once=0"},
      {{"-headless", "false"}, "headless=1 port=47290 once=0"},  // a value only after "="
      {{"-port=abc"}, "exit 2: invalid value \"abc\" for flag -port: parse error"},
      {{"-port="}, "exit 2: invalid value \"\" for flag -port: parse error"},
      {{"-port"}, "exit 2: flag needs an argument: -port"},
      {{"-port=0"}, "headless=0 port=0 once=0"},
      {{"-port=65535"}, "headless=0 port=65535 once=0"},
      {{"-port", "70000"}, "exit 2: invalid value \"70000\" for flag -port: value out of range"},
      {{"-port=-1"}, "exit 2: invalid value \"-1\" for flag -port: value out of range"},
      {{"-headless=maybe"}, "exit 2: invalid boolean value \"maybe\" for -headless: parse error"},
      {{"-verbose"}, "exit 2: flag provided but not defined: -verbose"},
      {{"---port=1"}, "exit 2: bad flag syntax: ---port=1"},
      {{"-history"}, "headless=0 port=47290 once=0 history=0"},
      {{"-history", "3000"}, "headless=0 port=47290 once=0 history=3000"},
      {{"--history=3000"}, "headless=0 port=47290 once=0 history=3000"},
      {{"-history", "-headless"}, "headless=1 port=47290 once=0 history=0"},
      {{"-history", "abc"}, "exit 2: invalid value \"abc\" for flag -history: parse error"},
      {{"-history="}, "exit 2: invalid value \"\" for flag -history: parse error"},
      {{"-history", "0"}, "exit 2: invalid value \"0\" for flag -history: value out of range"},
      {{"-history=65536"}, "exit 2: invalid value \"65536\" for flag -history: value out of range"},
      {{"-history", "-5"}, "exit 2: flag provided but not defined: -5"},
      {{"-history", "-scan-once"}, "exit 2: flags -history and -scan-once cannot be used together"},
      {{"-who=80", "-history"}, "exit 2: flags -history and -who cannot be used together"},
      {{"-history", "80", "-why", "80"}, "exit 2: flags -history and -why cannot be used together"},
      {{"-who", "3000"}, "headless=0 port=47290 once=0 who=3000"},
      {{"--who=65535"}, "headless=0 port=47290 once=0 who=65535"},
      {{"-who"}, "exit 2: flag needs an argument: -who"},
      {{"-who=http"}, "exit 2: invalid value \"http\" for flag -who: parse error"},
      {{"-who", "0"}, "exit 2: invalid value \"0\" for flag -who: value out of range"},
      {{"-who=65536"}, "exit 2: invalid value \"65536\" for flag -who: value out of range"},
      {{"-scan-once", "-format", "prometheus"}, "headless=0 port=47290 once=1 format=prometheus"},
      {{"-format=prometheus", "--scan-once"}, "headless=0 port=47290 once=1 format=prometheus"},
      {{"-scan-once", "-format=json"}, "headless=0 port=47290 once=1"},
      {{"-scan-once", "-format=xml"},
       "exit 2: invalid value \"xml\" for flag -format: use json or prometheus"},
      {{"-format=json"}, "exit 2: flag -format works only with -scan-once"},
      {{"-format", "prometheus", "-who", "80"}, "exit 2: flag -format works only with -scan-once"},
      {{"-scan-once", "-format"}, "exit 2: flag needs an argument: -format"},
      {{"-who", "3000", "-scan-once"}, "exit 2: flags -who and -scan-once cannot be used together"},
      {{"--scan-once", "--who=80"}, "exit 2: flags -who and -scan-once cannot be used together"},
      {{"-who=80", "-scan-once", "-format=prometheus"},
       "exit 2: flags -who and -scan-once cannot be used together"},
      {{"-who=80", "-scan-once=false"}, "headless=0 port=47290 once=0 who=80"},
      {{"-why", "3000"}, "headless=0 port=47290 once=0 why=tcp/3000"},
      {{"-why=UDP/53"}, "headless=0 port=47290 once=0 why=udp/53"},
      {{"--why", "Tcp/65535"}, "headless=0 port=47290 once=0 why=tcp/65535"},
      {{"-why"}, "exit 2: flag needs an argument: -why"},
      {{"-why=0"},
       "exit 2: invalid value \"0\" for flag -why: use N, tcp/N or udp/N (N 1 to 65535)"},
      {{"-why", "sctp/80"},
       "exit 2: invalid value \"sctp/80\" for flag -why: use N, tcp/N or udp/N (N 1 to 65535)"},
      {{"-why=80", "-scan-once"}, "exit 2: flags -why and -scan-once cannot be used together"},
      {{"-who=80", "-why=80"}, "exit 2: flags -who and -why cannot be used together"},
      {{"-h"}, "exit 0: Usage of kelvorn:"},
      {{"--help"}, "exit 0: Usage of kelvorn:"},
      {{"-h", "-port=abc"}, "exit 0: Usage of kelvorn:"},
      {{"-version"}, "exit 0 stdout: " + kVersionText},
      {{"--version"}, "exit 0 stdout: " + kVersionText},
      // Like -h, -version ends parsing: whatever follows is never looked at.
      {{"-version", "-port=abc", "-bogus"}, "exit 0 stdout: " + kVersionText},
      {{"-who", "80", "-scan-once", "-version"}, "exit 0 stdout: " + kVersionText},
      {{"-headless", "-port", "8080", "-version"}, "exit 0 stdout: " + kVersionText},
      {{"-port=abc", "-version"}, "exit 2: invalid value \"abc\" for flag -port: parse error"},
      {{"-h", "-version"}, "exit 0: Usage of kelvorn:"},
  };
  for (const auto& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    EXPECT_EQ(render(c.args), c.want) << joined;
  }
}

TEST(CommandLine, ProblemsEndWithTheUsageListing) {
  auto r = parseCommandLine({"-port=abc"});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find("\nUsage of kelvorn:\n"), std::string::npos);
  EXPECT_NE(r.error().message.find("(default 47290)"), std::string::npos);
  for (const char* sw : {"-format string", "-headless", "-port int", "-scan-once", "-version",
                         "-who int", "-why [tcp/|udp/]port"}) {
    EXPECT_NE(r.error().message.find(std::string("\n  ") + sw + "\n"), std::string::npos) << sw;
  }
}

TEST(CommandLine, TheVersionIsOneLine) {
  EXPECT_EQ(versionLine(), kVersionText + "\n");
}

}  // namespace
}  // namespace kelvorn
