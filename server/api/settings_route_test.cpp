#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include "server/api/reply.h"
#include "settings/rule_fields.h"
#include "settings/settings_store.h"
#include "tests/support/test_server.h"

namespace kelvorn {
namespace {

using testing::TempDir;
using testing::TestServer;

std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const std::filesystem::path& p, std::string_view text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

std::string settingsText(const Settings& s) {
  return dumpJson(Json{{"theme", s.Theme},
                       {"refreshSec", s.RefreshSec},
                       {"hideSystem", s.HideSystem},
                       {"webOnly", s.WebOnly},
                       {"showUdp", s.ShowUDP},
                       {"alertSound", s.AlertSound},
                       {"lastLanHost", s.LastLANHost},
                       {"notify", s.Notify},
                       {"rules", rulesJson(s.Rules)},
                       {"baseline", baselineJson(s.Baseline)}});
}

const char* kZero =
    R"({"theme":"","refreshSec":0,"hideSystem":false,"webOnly":false,"showUdp":false,"alertSound":false,"lastLanHost":"","notify":false,"rules":[],"baseline":[]})";
TEST(Settings, PostReplacesTheWholeRecordWithTheClamp) {
  struct {
    const char* body;
    const char* want;
  } cases[] = {
      {R"({"refreshSec":1})",
       R"({"theme":"","refreshSec":3,"hideSystem":false,"webOnly":false,"showUdp":false,"alertSound":false,"lastLanHost":"","notify":false,"rules":[],"baseline":[]})"},
      {R"({"refreshSec":-5})",
       R"({"theme":"","refreshSec":3,"hideSystem":false,"webOnly":false,"showUdp":false,"alertSound":false,"lastLanHost":"","notify":false,"rules":[],"baseline":[]})"},
      {R"({"refreshSec":0})", kZero},
      {R"({"refreshSec":3600})",
       R"({"theme":"","refreshSec":3600,"hideSystem":false,"webOnly":false,"showUdp":false,"alertSound":false,"lastLanHost":"","notify":false,"rules":[],"baseline":[]})"},
      {R"({"refreshSec":100000})",
       R"({"theme":"","refreshSec":3600,"hideSystem":false,"webOnly":false,"showUdp":false,"alertSound":false,"lastLanHost":"","notify":false,"rules":[],"baseline":[]})"},
      {R"({"refreshSec":4,"theme":"light","showUdp":true})",
       R"({"theme":"light","refreshSec":4,"hideSystem":false,"webOnly":false,"showUdp":true,"alertSound":false,"lastLanHost":"","notify":false,"rules":[],"baseline":[]})"},
      {"null", kZero},
      {R"({"THEME":"light","lastlanhost":"old-pc"})",
       R"({"theme":"light","refreshSec":0,"hideSystem":false,"webOnly":false,"showUdp":false,"alertSound":false,"lastLanHost":"old-pc","notify":false,"rules":[],"baseline":[]})"},
  };
  TestServer s;
  s.start();
  for (const auto& c : cases) {
    Response r = s.call("POST", "/api/settings", c.body);
    EXPECT_EQ(200, r.status) << c.body;
    EXPECT_EQ(std::string(c.want) + "\n", r.body) << c.body;
    EXPECT_EQ(std::string(c.want) + "\n", s.call("GET", "/api/settings").body) << c.body;
    SettingsStore reread(s.data.str());
    reread.load();
    EXPECT_EQ(c.want, settingsText(reread.get())) << c.body;
  }
}

// The rules and the baseline are checked item by item: a POST with one
// wrong item is refused whole, with the item named, and changes nothing.
TEST(Settings, PostedRulesAndBaselineAreCheckedStrictly) {
  TestServer s;
  s.start();
  const std::string stored =
      R"({"theme":"light","rules":[{"proto":"TCP","port":3000,"mode":"quiet","process":"node.exe"}],"baseline":[{"proto":"UDP","port":53,"process":"dns.exe"}]})";
  const Response first = s.call("POST", "/api/settings", stored);
  ASSERT_EQ(200, first.status) << first.body;
  const std::string before = readFile(s.data.path / "settings.json");
  const std::string current = s.call("GET", "/api/settings").body;
  struct {
    const char* body;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {R"({"rules":[{"proto":"TCP","port":3000,"mode":"loud"}]})",
       R"(rules[0]: \"mode\" must be \"notify\", \"quiet\" or \"ignore\")"},
      {R"({"rules":[{"proto":"TCP","port":1,"mode":"quiet"},{"proto":"SCTP","port":1,"mode":"quiet"}]})",
       R"(rules[1]: \"proto\" must be \"TCP\" or \"UDP\")"},
      {R"({"rules":[{"proto":"tcp","port":1,"mode":"quiet"}]})",
       R"(rules[0]: \"proto\" must be \"TCP\" or \"UDP\")"},
      {R"({"rules":[{"proto":"TCP","port":0,"mode":"quiet"}]})",
       R"(rules[0]: \"port\" must be a whole number from 1 to 65535)"},
      {R"({"rules":[{"proto":"TCP","port":65536,"mode":"quiet"}]})",
       R"(rules[0]: \"port\" must be a whole number from 1 to 65535)"},
      {R"({"rules":[{"proto":"TCP","port":80.5,"mode":"quiet"}]})",
       R"(rules[0]: \"port\" must be a whole number from 1 to 65535)"},
      {R"({"rules":[{"proto":"TCP","port":"80","mode":"quiet"}]})",
       R"(rules[0]: \"port\" must be a whole number from 1 to 65535)"},
      {R"({"rules":[{"proto":"TCP","mode":"quiet"}]})", R"(rules[0]: \"port\" is missing)"},
      {R"({"rules":[{"port":80,"mode":"quiet"}]})", R"(rules[0]: \"proto\" is missing)"},
      {R"({"rules":[{"proto":"TCP","port":80}]})", R"(rules[0]: \"mode\" is missing)"},
      {R"({"rules":[{"proto":"TCP","port":80,"mode":"quiet","process":["a"]}]})",
       R"(rules[0]: \"process\" must be text)"},
      {R"({"rules":["TCP 80"]})",
       R"(rules[0]: must be an object with \"proto\", \"port\" and \"mode\")"},
      {R"({"rules":{"proto":"TCP"}})",
       R"(json: cannot unmarshal object into field \"rules\" of type array)"},
      {R"({"rules":"none"})",
       R"(json: cannot unmarshal string into field \"rules\" of type array)"},
      {R"({"baseline":[{"proto":"TCP","port":80,"process":""},{"proto":"TCP","port":-1}]})",
       R"(baseline[1]: \"port\" must be a whole number from 1 to 65535)"},
      {R"({"baseline":[[{"proto":"TCP","port":80}]]})",
       R"(baseline[0]: must be an object with \"proto\", \"port\" and \"process\")"},
      {R"({"baseline":[{"proto":{"deep":[[[1]]]},"port":80}]})",
       R"(baseline[0]: \"proto\" must be \"TCP\" or \"UDP\")"},
      // Keys match as the record's own do; unknown keys are ignored.
      {R"({"Rules":[{"Proto":"UDP","PORT":5353,"mode":"ignore","note":"mDNS"}],"baseline":null})",
       nullptr},
  };
  for (const auto& c : cases) {
    Response r = s.call("POST", "/api/settings", c.body);
    if (!c.error) {
      EXPECT_EQ(200, r.status) << c.body;
      EXPECT_EQ(
          R"({"theme":"","refreshSec":0,"hideSystem":false,"webOnly":false,"showUdp":false,"alertSound":false,"lastLanHost":"","notify":false,"rules":[{"proto":"UDP","port":5353,"mode":"ignore"}],"baseline":[]})"
          "\n",
          r.body);
      continue;
    }
    EXPECT_EQ(400, r.status) << c.body;
    EXPECT_EQ(std::string(R"({"error":")") + c.error + "\"}\n", r.body) << c.body;
    EXPECT_EQ(current, s.call("GET", "/api/settings").body) << c.body;
    EXPECT_EQ(before, readFile(s.data.path / "settings.json")) << c.body;
  }
}

TEST(Settings, RefusedPostsAndOtherMethodsChangeNothing) {
  TestServer s;
  s.start();
  ASSERT_EQ(200, s.call("POST", "/api/settings", R"({"theme":"light","refreshSec":30})").status);
  std::string before = readFile(s.data.path / "settings.json");
  std::string current = s.call("GET", "/api/settings").body;
  struct {
    const char* method;
    const char* body;
    int status;
  } cases[] = {
      {"POST", R"({"theme":)", 400},    {"POST", "", 400},   {"POST", R"({"refreshSec":"5"})", 400},
      {"PUT", R"({"theme":"x"})", 200}, {"DELETE", "", 200}, {"post", R"({"theme":"x"})", 200},
  };
  for (const auto& c : cases) {
    Response r = s.call(c.method, "/api/settings", c.body);
    EXPECT_EQ(c.status, r.status) << c.method << " " << c.body;
    if (c.status == 200) {
      EXPECT_EQ(current, r.body) << c.method;
    }
    EXPECT_EQ(current, s.call("GET", "/api/settings").body) << c.method << " " << c.body;
    EXPECT_EQ(before, readFile(s.data.path / "settings.json")) << c.method << " " << c.body;
  }
}

TEST(Settings, UnwritableFolderAnswers400AndTheNewRecordStays) {
  TestServer s;
  s.start();
  ASSERT_EQ(200, s.call("POST", "/api/settings", R"({"theme":"light"})").status);
  std::string before = readFile(s.data.path / "settings.json");
  // The data folder turns read-only. Root ignores permission bits, so the
  // portable form of "cannot create a file here" is a data folder path that
  // is a plain file: the folder is moved aside meanwhile.
  TempDir other;
  const std::filesystem::path aside = other.path / "data";
  bool permissionsBite = false;
#ifndef _WIN32
  permissionsBite = ::geteuid() != 0;
#endif
  if (permissionsBite) {
    std::filesystem::permissions(
        s.data.path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  } else {
    std::filesystem::rename(s.data.path, aside);
    writeFile(s.data.path, "x");
  }
  Response r = s.call("POST", "/api/settings", R"({"theme":"dark","refreshSec":60})");
  EXPECT_EQ(400, r.status);
  EXPECT_NE(std::string::npos, r.body.find("settings.json")) << r.body;
  EXPECT_EQ(
      R"({"theme":"dark","refreshSec":60,"hideSystem":false,"webOnly":false,"showUdp":false,"alertSound":false,"lastLanHost":"","notify":false,"rules":[],"baseline":[]})"
      "\n",
      s.call("GET", "/api/settings").body);
  if (permissionsBite) {
    std::filesystem::permissions(s.data.path, std::filesystem::perms::owner_all);
  } else {
    std::filesystem::remove(s.data.path);
    std::filesystem::rename(aside, s.data.path);
  }
  EXPECT_EQ(before, readFile(s.data.path / "settings.json"));
}

TEST(Settings, ASettingsFileThatIsAFolderIsReportedNotReplaced) {
  TestServer s;
  s.start();
  std::filesystem::create_directory(s.data.path / "settings.json");
  Response r = s.call("POST", "/api/settings", R"({"theme":"x"})");
  EXPECT_EQ(400, r.status);
  EXPECT_TRUE(std::filesystem::is_directory(s.data.path / "settings.json"));
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(s.data.path)) ++entries;
  EXPECT_EQ(1u, entries) << "no temporary file is left behind";
}

// A body is one record: text after it is refused.
TEST(Settings, TextAfterThePostedRecordAnswers400) {
  TestServer s;
  s.start();
  const std::string current = s.call("GET", "/api/settings").body;
  for (const char* body : {"{} x", R"({"theme":"light"} {"theme":"dark"})", "{}]"}) {
    Response r = s.call("POST", "/api/settings", body);
    EXPECT_EQ(400, r.status) << body;
    EXPECT_EQ(R"({"error":"json: text after the settings record"})"
              "\n",
              r.body)
        << body;
    EXPECT_EQ(current, s.call("GET", "/api/settings").body) << body;
    EXPECT_FALSE(std::filesystem::exists(s.data.path / "settings.json")) << body;
  }
  EXPECT_EQ(200, s.call("POST", "/api/settings", "{}\r\n\t ").status) << "white space after it";
}

std::string settingsProblem(TestServer& s) {
  return Json::parse(s.call("GET", "/api/info").body)["settingsProblem"].get<std::string>();
}

// The largest record a POST may carry is saved indented, larger than the
// body, and read back whole at the next start; a file that cannot be read
// is kept aside, logged and shown through /api/info until the next save.
TEST(Settings, ALargeRecordSurvivesARestartAndABrokenFileIsKeptAsideAndShown) {
  std::string body = R"({"theme":"light","refreshSec":30,"baseline":[)";
  for (int i = 1; body.size() < (1 << 20) - 200; ++i) {
    if (i > 1) body += ',';
    body += R"({"proto":"TCP","port":)" + std::to_string(i % 65535 + 1) +
            R"(,"process":"<p)" + std::to_string(i) + R"(>"})";
  }
  body += "]}";
  ASSERT_LE(body.size(), std::size_t{1} << 20);
  std::string saved, answered;
  {
    TestServer first;
    first.start();
    Response r = first.call("POST", "/api/settings", body);
    ASSERT_EQ(200, r.status) << r.body.substr(0, 200);
    answered = first.call("GET", "/api/settings").body;
    saved = readFile(first.data.path / "settings.json");
  }
  ASSERT_GT(saved.size(), std::size_t{1} << 20) << "indented, larger than any body";

  TestServer next;
  writeFile(next.data.path / "settings.json", saved);
  next.settings.load();
  next.start();
  EXPECT_EQ(answered, next.call("GET", "/api/settings").body);
  EXPECT_EQ("", settingsProblem(next));
  EXPECT_FALSE(std::filesystem::exists(next.data.path / "settings.json.bad"));

  // Broken: the start keeps the defaults, the file is kept aside (replacing
  // an older one), and the page is told until the next save.
  const std::string broken = saved.substr(0, saved.size() / 2);
  writeFile(next.data.path / "settings.json.bad", "older");
  writeFile(next.data.path / "settings.json", broken);
  next.settings.load();
  const std::string problem = settingsProblem(next);
  EXPECT_TRUE(problem.starts_with("settings.json could not be read (")) << problem;
  EXPECT_TRUE(problem.ends_with("); kept as settings.json.bad")) << problem;
  EXPECT_EQ(broken, readFile(next.data.path / "settings.json.bad"));
  EXPECT_FALSE(std::filesystem::exists(next.data.path / "settings.json"));
  EXPECT_NE(answered, next.call("GET", "/api/settings").body);
  EXPECT_EQ(400, next.call("POST", "/api/settings", "{} x").status);
  EXPECT_EQ(problem, settingsProblem(next)) << "a refused save changes nothing";
  EXPECT_EQ(200, next.call("POST", "/api/settings", R"({"theme":"light"})").status);
  EXPECT_EQ("", settingsProblem(next));
  EXPECT_EQ(broken, readFile(next.data.path / "settings.json.bad"));
}

}  // namespace
}  // namespace kelvorn
