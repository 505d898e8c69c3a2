// settings.json: what loading takes from it, how it is written, and what a
// start clears away beside it.
#include "settings/settings_store.h"

#include <fstream>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "settings/rule_fields.h"
#include "settings/settings_file.h"

namespace kelvorn {
namespace {

// A fresh folder under the system's temporary folder, removed afterwards.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    std::random_device rd;
    path = std::filesystem::temp_directory_path() /
           ("kelvorn-settings-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string str() const { return path.string(); }
};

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
    SettingsStore store(dir.str());
    store.load();
    EXPECT_EQ(c.want, settingsText(store.get())) << c.name;
  }
}

TEST(Settings, FileIsIndentedWithEscapesAndNoTrailingNewline) {
  TempDir dir;
  Settings set;
  set.LastLANHost = "<a&b>";
  ASSERT_TRUE(writeSettingsFile(dir.str(), set));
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
  set.Theme = "light";
  ASSERT_TRUE(writeSettingsFile(dir.str(), set));
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path))
    names.push_back(e.path().filename().string());
  EXPECT_EQ(std::vector<std::string>{"settings.json"}, names);
  SettingsStore again(dir.str());
  again.load();
  EXPECT_EQ("light", again.get().Theme);
  EXPECT_EQ("<a&b>", again.get().LastLANHost);
}

TEST(Settings, ListsInTheFileAreIndentedALevelDeeper) {
  TempDir dir;
  Settings set;
  set.Notify = true;
  set.Rules = {{"TCP", 3000, AlertMode::Quiet, "node.exe"}};
  set.Baseline = {{"UDP", 53, ""}};
  ASSERT_TRUE(writeSettingsFile(dir.str(), set));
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
  SettingsStore again(dir.str());
  again.load();
  EXPECT_EQ(settingsText(set), settingsText(again.get()));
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
  SettingsStore store(dir.str());
  store.load();
  EXPECT_FALSE(fs::exists(dir.path / ".settings-00000001.tmp"));
}

// A file that cannot be read or is no JSON object is kept aside and named
// as the problem, with the reason; keys of the wrong type are no problem.
TEST(Settings, AFileThatCannotBeReadIsKeptAsideWithTheReason) {
  struct {
    const char* name;
    std::string file;
    const char* reason;  // "" for no problem
  } cases[] = {
      {"malformed", R"({"theme":"light",)", "("},
      {"trailing junk", R"({"theme":"light"}junk)", "(text after the settings record)"},
      {"a second value", R"({"theme":"light"} {"theme":"dark"})",
       "(text after the settings record)"},
      {"not an object", R"(["light"])", "(not a JSON object)"},
      {"empty file", "", "("},
      {"larger than the limit",
       R"({"theme":"light","lastLanHost":")" + std::string(kSettingsFileLimit, 'a') + R"("})",
       "(larger than 8 MiB)"},
      {"wrong-typed keys", R"({"refreshSec":"30","theme":"light"})", ""},
      {"trailing white space", "{}\n\n", ""},
  };
  for (const auto& c : cases) {
    TempDir dir;
    writeFile(dir.path / "settings.json", c.file);
    SettingsStore store(dir.str());
    store.load();
    const std::string problem = store.problem();
    if (*c.reason == 0) {
      EXPECT_EQ("", problem) << c.name;
      EXPECT_EQ(c.file, readFile(dir.path / "settings.json")) << c.name;
      continue;
    }
    EXPECT_TRUE(problem.starts_with(std::string("settings.json could not be read ") + c.reason))
        << c.name << ": " << problem;
    EXPECT_TRUE(problem.ends_with("; kept as settings.json.bad")) << c.name << ": " << problem;
    EXPECT_EQ(kDefaults, settingsText(store.get())) << c.name;
    EXPECT_FALSE(std::filesystem::exists(dir.path / "settings.json")) << c.name;
    EXPECT_EQ(c.file, readFile(dir.path / "settings.json.bad")) << c.name;
    // The next save writes a fresh file and the problem is over.
    ASSERT_TRUE(store.update([](Settings& s) { s.Theme = "light"; })) << c.name;
    EXPECT_EQ("", store.problem()) << c.name;
    EXPECT_EQ(c.file, readFile(dir.path / "settings.json.bad")) << c.name;
  }
  // A missing file is no problem.
  TempDir dir;
  SettingsStore store(dir.str());
  store.load();
  EXPECT_EQ("", store.problem());
}

#ifndef _WIN32
// settings.json is read without following a symbolic link: another account
// that can write the folder must not choose what is read as settings.
TEST(Settings, ALinkInPlaceOfTheFileIsNotFollowed) {
  TempDir dir;
  writeFile(dir.path / "elsewhere.json", R"({"theme":"light","refreshSec":30})");
  std::filesystem::create_symlink(dir.path / "elsewhere.json", dir.path / "settings.json");
  SettingsStore store(dir.str());
  store.load();
  EXPECT_EQ(kDefaults, settingsText(store.get()));
}
#endif

}  // namespace
}  // namespace kelvorn
