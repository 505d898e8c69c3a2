#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include "server/reply.h"
#include "server/rule_fields.h"
#include "server/test_server.h"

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

const char* kDefaults =
    R"({"theme":"dark","refreshSec":10,"hideSystem":true,"webOnly":false,"showUdp":false,"alertSound":true,"lastLanHost":"","notify":false,"rules":[],"baseline":[]})";
const char* kZero =
    R"({"theme":"","refreshSec":0,"hideSystem":false,"webOnly":false,"showUdp":false,"alertSound":false,"lastLanHost":"","notify":false,"rules":[],"baseline":[]})";

TEST(Settings, LoadTakesEachWellTypedKeyOverTheDefaults) {
  struct {
    const char* name;
    const char* file;  // nullptr: no file
    const char* want;
  } cases[] = {
      {"no file", nullptr, kDefaults},
      {"only theme", R"({"theme":"light"})",
       R"({"theme":"light","refreshSec":10,"hideSystem":true,"webOnly":false,"showUdp":false,"alertSound":true,"lastLanHost":"","notify":false,"rules":[],"baseline":[]})"},
      {"capitalised key", R"({"RefreshSec":30})",
       R"({"theme":"dark","refreshSec":30,"hideSystem":true,"webOnly":false,"showUdp":false,"alertSound":true,"lastLanHost":"","notify":false,"rules":[],"baseline":[]})"},
      {"no clamp when loading",
       R"({"refreshSec":1,"lastLanHost":"pc-7","notify":false,"rules":[],"baseline":[]})",
       R"({"theme":"dark","refreshSec":1,"hideSystem":true,"webOnly":false,"showUdp":false,"alertSound":true,"lastLanHost":"pc-7","notify":false,"rules":[],"baseline":[]})"},
      {"above 3600 used as 3600", R"({"refreshSec":100000})",
       R"({"theme":"dark","refreshSec":3600,"hideSystem":true,"webOnly":false,"showUdp":false,"alertSound":true,"lastLanHost":"","notify":false,"rules":[],"baseline":[]})"},
      {"negative kept", R"({"refreshSec":-5})",
       R"({"theme":"dark","refreshSec":-5,"hideSystem":true,"webOnly":false,"showUdp":false,"alertSound":true,"lastLanHost":"","notify":false,"rules":[],"baseline":[]})"},
      {"wrong-typed keys keep defaults",
       R"({"refreshSec":"30","hideSystem":1,"webOnly":true,"theme":2.5,"showUdp":true})",
       R"({"theme":"dark","refreshSec":10,"hideSystem":true,"webOnly":true,"showUdp":true,"alertSound":true,"lastLanHost":"","notify":false,"rules":[],"baseline":[]})"},
      {"fraction keeps default", R"({"refreshSec":2.5})", kDefaults},
      {"malformed", R"({"theme":"light",)", kDefaults},
      {"trailing junk", R"({"theme":"light"}junk)", kDefaults},
      {"a second value", R"({"theme":"light"} {"theme":"dark"})", kDefaults},
      {"trailing white space", "{\"theme\":\"light\"}\n\n",
       R"({"theme":"light","refreshSec":10,"hideSystem":true,"webOnly":false,"showUdp":false,"alertSound":true,"lastLanHost":"","notify":false,"rules":[],"baseline":[]})"},
      {"not an object", R"(["light"])", kDefaults},
      {"empty file", "", kDefaults},
      {"a wrong rule leaves the rules out, the rest applies",
       R"({"theme":"light","rules":[{"proto":"TCP","port":3000,"mode":"quiet"},{"proto":"TCP","port":0,"mode":"quiet"}],"baseline":[{"proto":"UDP","port":53,"process":"dns.exe"}]})",
       R"({"theme":"light","refreshSec":10,"hideSystem":true,"webOnly":false,"showUdp":false,"alertSound":true,"lastLanHost":"","notify":false,"rules":[],"baseline":[{"proto":"UDP","port":53,"process":"dns.exe"}]})"},
      {"lists of the wrong type are left out",
       R"({"notify":true,"rules":{"proto":"TCP"},"baseline":"all"})",
       R"({"theme":"dark","refreshSec":10,"hideSystem":true,"webOnly":false,"showUdp":false,"alertSound":true,"lastLanHost":"","notify":true,"rules":[],"baseline":[]})"},
      {"a wrong baseline item",
       R"({"rules":[{"proto":"UDP","port":5353,"mode":"ignore","process":""}],"baseline":[{"proto":"TCP","port":80,"process":7}]})",
       R"({"theme":"dark","refreshSec":10,"hideSystem":true,"webOnly":false,"showUdp":false,"alertSound":true,"lastLanHost":"","notify":false,"rules":[{"proto":"UDP","port":5353,"mode":"ignore"}],"baseline":[]})"},
      {"unknown keys", R"({"colour":"red","theme":"light"})",
       R"({"theme":"light","refreshSec":10,"hideSystem":true,"webOnly":false,"showUdp":false,"alertSound":true,"lastLanHost":"","notify":false,"rules":[],"baseline":[]})"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    if (c.file) writeFile(dir.path / "settings.json", c.file);
    Monitor mon([] { return std::vector<Listener>{}; }, testing::fakeProbe);
    App app(mon, "127.0.0.1:1", dir.str());
    app.set.Theme = "left over";
    app.loadSettings();
    EXPECT_EQ(c.want, settingsText(app.set)) << c.name;
  }
}

TEST(Settings, FileIsIndentedWithEscapesAndNoTrailingNewline) {
  TempDir dir;
  Monitor mon([] { return std::vector<Listener>{}; }, testing::fakeProbe);
  App app(mon, "127.0.0.1:1", dir.str());
  app.set.LastLANHost = "<a&b>";
  ASSERT_TRUE(app.saveSettings());
  EXPECT_EQ(
      "{\n"
      "  \"theme\": \"dark\",\n"
      "  \"refreshSec\": 10,\n"
      "  \"hideSystem\": true,\n"
      "  \"webOnly\": false,\n"
      "  \"showUdp\": false,\n"
      "  \"alertSound\": true,\n"
      "  \"lastLanHost\": \"\\u003ca\\u0026b\\u003e\",\n"
      "  \"notify\": false,\n"
      "  \"rules\": [],\n"
      "  \"baseline\": []\n"
      "}",
      readFile(dir.path / "settings.json"));
  // Saved over the old file, with no temporary file left beside it.
  app.set.Theme = "light";
  ASSERT_TRUE(app.saveSettings());
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path))
    names.push_back(e.path().filename().string());
  EXPECT_EQ(std::vector<std::string>{"settings.json"}, names);
  App again(mon, "127.0.0.1:1", dir.str());
  again.loadSettings();
  EXPECT_EQ("light", again.set.Theme);
  EXPECT_EQ("<a&b>", again.set.LastLANHost);
}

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
    App reread(s.mon, s.host(), s.data.str());
    reread.loadSettings();
    EXPECT_EQ(c.want, settingsText(reread.set)) << c.body;
  }
}

TEST(Settings, ListsInTheFileAreIndentedALevelDeeper) {
  TempDir dir;
  Monitor mon([] { return std::vector<Listener>{}; }, testing::fakeProbe);
  App app(mon, "127.0.0.1:1", dir.str());
  app.set.Notify = true;
  app.set.Rules = {{"TCP", 3000, AlertMode::Quiet, "node.exe"}};
  app.set.Baseline = {{"UDP", 53, ""}};
  ASSERT_TRUE(app.saveSettings());
  const std::string text = readFile(dir.path / "settings.json");
  EXPECT_NE(std::string::npos, text.find("  \"notify\": true,\n"
                                         "  \"rules\": [\n"
                                         "    {\n"
                                         "      \"proto\": \"TCP\",\n"
                                         "      \"port\": 3000,\n"
                                         "      \"mode\": \"quiet\",\n"
                                         "      \"process\": \"node.exe\"\n"
                                         "    }\n"
                                         "  ],\n"
                                         "  \"baseline\": [\n"
                                         "    {\n"
                                         "      \"proto\": \"UDP\",\n"
                                         "      \"port\": 53,\n"
                                         "      \"process\": \"\"\n"
                                         "    }\n"
                                         "  ]\n"
                                         "}"))
      << text;
  App again(mon, "127.0.0.1:1", dir.str());
  again.loadSettings();
  EXPECT_EQ(settingsText(app.set), settingsText(again.set));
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

// A crash between creating a temporary file and renaming it over
// settings.json leaves the temporary file; the next start removes it, but
// not one so young that another copy may be writing it, nor anything that
// is not the writer's.
TEST(Settings, StaleTemporaryFilesAreRemoved) {
  namespace fs = std::filesystem;
  using namespace std::chrono_literals;
  enum Kind { File, Folder };
  struct {
    const char* name;
    Kind kind;
    std::chrono::seconds age;
    bool removed;
  } cases[] = {
      {".settings-0123abcd.tmp", File, 120s, true},
      {".settings-ffffffff.tmp", File, 3600s, true},
      {".settings-01234567.tmp", File, 10s, false},  // may be being written
      {".settings-4567CDEF.tmp", File, 3600s, false},
      {".settings-0123abc.tmp", File, 3600s, false},
      {".settings-0123abcde.tmp", File, 3600s, false},
      {".settings-0123abcd.tmp.x", File, 3600s, false},
      {"instance-47290.json.12.tmp", File, 3600s, false},
      {"settings.json", File, 3600s, false},
      {"kelvorn.log", File, 3600s, false},
  };
  TempDir dir;
  const fs::file_time_type now = fs::file_time_type::clock::now();
  for (const auto& c : cases) {
    fs::path p = dir.path / c.name;
    if (c.kind == File) writeFile(p, "{}");
    fs::last_write_time(p, now - c.age);
  }
  fs::create_directory(dir.path / ".settings-89abcdef.tmp");
  // Windows cannot set a folder's time this way; there it stays young.
  std::error_code folderTime;
  fs::last_write_time(dir.path / ".settings-89abcdef.tmp", now - 3600s, folderTime);

  removeStaleSettingsTemps(dir.str(), now);
  for (const auto& c : cases) EXPECT_EQ(!c.removed, fs::exists(dir.path / c.name)) << c.name;
  EXPECT_TRUE(fs::exists(dir.path / ".settings-89abcdef.tmp")) << "a folder stays";

  // A start removes them: loading the settings is the first thing it does
  // with the data folder.
  writeFile(dir.path / ".settings-00000001.tmp", "{}");
  fs::last_write_time(dir.path / ".settings-00000001.tmp", now - 3600s);
  Monitor mon([] { return std::vector<Listener>{}; }, testing::fakeProbe);
  App app(mon, "127.0.0.1:1", dir.str());
  app.loadSettings();
  EXPECT_FALSE(fs::exists(dir.path / ".settings-00000001.tmp"));
}

#ifndef _WIN32
// settings.json is read without following a symbolic link: another account
// that can write the folder must not choose what is read as settings.
TEST(Settings, ALinkInPlaceOfTheFileIsNotFollowed) {
  TempDir dir;
  writeFile(dir.path / "elsewhere.json", R"({"theme":"light","refreshSec":30})");
  std::filesystem::create_symlink(dir.path / "elsewhere.json", dir.path / "settings.json");
  Monitor mon([] { return std::vector<Listener>{}; }, testing::fakeProbe);
  App app(mon, "127.0.0.1:1", dir.str());
  app.loadSettings();
  EXPECT_EQ(kDefaults, settingsText(app.set));
}
#endif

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
  // runs through a plain file.
  TempDir other;
  writeFile(other.path / "plain", "x");
  bool permissionsBite = false;
#ifndef _WIN32
  permissionsBite = ::geteuid() != 0;
#endif
  std::string saved = s.app->dataDir;
  if (permissionsBite) {
    std::filesystem::permissions(
        s.data.path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  } else {
    s.app->dataDir = (other.path / "plain" / "Kelvorn").string();
  }
  Response r = s.call("POST", "/api/settings", R"({"theme":"dark","refreshSec":60})");
  EXPECT_EQ(400, r.status);
  EXPECT_NE(std::string::npos, r.body.find("settings.json")) << r.body;
  EXPECT_EQ(
      R"({"theme":"dark","refreshSec":60,"hideSystem":false,"webOnly":false,"showUdp":false,"alertSound":false,"lastLanHost":"","notify":false,"rules":[],"baseline":[]})"
      "\n",
      s.call("GET", "/api/settings").body);
  std::filesystem::permissions(s.data.path, std::filesystem::perms::owner_all);
  s.app->dataDir = saved;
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

}  // namespace
}  // namespace kelvorn
