#include "server/csv_export.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>

#include "core/folders.h"
#include "core/text.h"
#include "desktop/test_support.h"
#include "server/app.h"
#include "server/csv_fields.h"

namespace kelvorn {
namespace {

namespace fs = std::filesystem;

TEST(CsvField, QuotesOnlyWhatNeedsIt) {
  struct {
    const char* field;
    const char* want;
  } cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"line\nbreak", "\"line\nbreak\""},
      {"cr\rhere", "\"cr\rhere\""},
      {" leading blank", "\" leading blank\""},
      {"\tleading tab", "\"'\tleading tab\""},
      {"trailing blank ", "trailing blank "},
      {"\\.", "\"\\.\""},
      {"\\.x", "\\.x"},
      {"x\\.", "x\\."},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.want, csvField(c.field)) << quote(c.field);
}

TEST(CsvField, FormulaLeadsBecomePlainText) {
  struct {
    const char* field;
    const char* want;
  } cases[] = {
      {"=1+2", "'=1+2"},
      {"=HYPERLINK(\"http://x.test\",\"a\")", "\"'=HYPERLINK(\"\"http://x.test\"\",\"\"a\"\")\""},
      {"+1", "'+1"},
      {"-2+3", "'-2+3"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"\tcmd", "\"'\tcmd\""},
      // The "=" follows a line break as well.
      {"\r=1", "\"'\r'=1\""},
      {"=a,b", "\"'=a,b\""},
      {"a=1", "a=1"},
      {" =1", "\" =1\""},
      {"'quoted", "'quoted"},
      // A cell may start inside the field: after ";", a tab or a line break.
      {"a;=cmd|' /C calc'!A0;", "a;'=cmd|' /C calc'!A0;"},
      {"a;+1;-2;@x", "a;'+1;'-2;'@x"},
      {"a\t=1", "a\t'=1"},
      {"a\n=1", "\"a\n'=1\""},
      {"a\r\n-1", "\"a\r\n'-1\""},
      {"=1;=2", "'=1;'=2"},
      {";;=1", ";;'=1"},
      {"a; =1", "a; =1"},
      {"a;b=1", "a;b=1"},
      {"a;\t", "a;\t"},
      {"a,=1", "\"a,=1\""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.want, csvField(c.field)) << quote(c.field);

  Row r;
  r.listener = {"TCP", "0.0.0.0", 80, 42, "-srv", "=cmd|' /c calc'!A1"};
  r.probe.Health = "ok";
  r.probe.LatencyMs = -1;
  r.probe.Title = "@title";
  r.probe.Server = "+server";
  EXPECT_EQ("TCP,80,0.0.0.0,'-srv,42,'=cmd|' /c calc'!A1,,,ok,-1,0,'@title,'+server,,,false\n",
            csvRow(r));
}

TEST(CsvRow, ColumnsInExportOrder) {
  EXPECT_EQ(
      "Protocol,Port,Bind address,Process,PID,Path,Service,Type,Health,Latency ms,HTTP status,"
      "Page title,Server,Link,Note,System\n",
      csvHeader());
  Row web{{"TCP", "0.0.0.0, ::", 8080, 4321, "node.exe", "C:\\Apps\\node.exe"},
          {"ok", 3, "Node.js app", "web", "Shop, \"beta\"", 200, "nginx", "http://127.0.0.1:8080/",
           " note"},
          false,
          99};
  EXPECT_EQ(
      "TCP,8080,\"0.0.0.0, ::\",node.exe,4321,C:\\Apps\\node.exe,Node.js app,web,ok,3,200,"
      "\"Shop, \"\"beta\"\"\",nginx,http://127.0.0.1:8080/,\" note\",false\n",
      csvRow(web));
  Row udp{{"UDP", "0.0.0.0", 5353, 4, "System", ""},
          {"n/a", 0, "mDNS", "udp", "", 0, "", "", ""},
          true,
          1};
  EXPECT_EQ("UDP,5353,0.0.0.0,System,4,,mDNS,udp,n/a,0,0,,,,,true\n", csvRow(udp));
  Row negative{
      {"TCP", "::", 1, -7, "", ""}, {"down", -1, "", "other", "", 0, "", "", ""}, false, 0};
  EXPECT_EQ("TCP,1,::,,-7,,,other,down,-1,0,,,,,false\n", csvRow(negative));
}

TEST(ExportFileName, HostAndLocalTime) {
  EXPECT_EQ("Kelvorn_PC-7_2025-03-07_142509.csv", exportFileName("PC-7", "2025-03-07_142509"));
  // A host name that could not be read leaves two underscores in a row.
  EXPECT_EQ("Kelvorn__2025-03-07_142509.csv", exportFileName("", "2025-03-07_142509"));
}

class ExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = kelvorn::testing::makeTempDir("export");
    saved = getEnv("USERPROFILE");
    kelvorn::testing::setEnv("USERPROFILE", pathToUtf8(root));
  }
  void TearDown() override {
    kelvorn::testing::setEnv("USERPROFILE", saved);
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  static std::string read(const std::string& path) {
    std::ifstream in(pathFromUtf8(path), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  fs::path root;
  std::string saved;
};

TEST_F(ExportTest, BeforeTheFirstScanOnlyTheHeader) {
  Monitor mon([] { return std::vector<Listener>{}; }, [](const Listener&) { return Probe{}; });
  App app(mon, "127.0.0.1:1", "");
  auto path = exportCSV(app);
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(pathToUtf8(root / "Documents" / "Kelvorn" / "Exports"),
            pathToUtf8(pathFromUtf8(*path).parent_path()));
  std::string name = pathToUtf8(pathFromUtf8(*path).filename());
  EXPECT_TRUE(std::regex_match(
      name,
      std::regex("Kelvorn_" +
                 std::regex_replace(hostName(), std::regex("[.^$|()\\[\\]{}*+?\\\\]"), "\\$&") +
                 "_\\d{4}-\\d\\d-\\d\\d_\\d{6}\\.csv")))
      << name;
  EXPECT_EQ(csvHeader(), read(*path));  // no byte-order mark, LF only
}

TEST_F(ExportTest, EveryRowIncludingHiddenOnesInSnapshotOrder) {
  std::vector<Listener> ls = {{"UDP", "0.0.0.0", 53, 900, "dns.exe", ""},
                              {"TCP", "127.0.0.1", 53, 900, "dns.exe", ""},
                              {"TCP", "0.0.0.0", 445, 4, "System", ""}};
  Monitor mon([&] { return ls; },
              [](const Listener& l) {
                Probe p;
                p.Health = l.Proto == "UDP" ? "n/a" : "ok";
                p.Kind = l.Proto == "UDP" ? "udp" : "other";
                p.Title = "t, \"x\"";
                return p;
              });
  mon.Scan();
  App app(mon, "127.0.0.1:1", "");
  auto path = exportCSV(app);
  ASSERT_TRUE(path) << path.error();
  std::string want = csvHeader();
  for (const Row& r : mon.Snapshot().Rows) want += csvRow(r);
  EXPECT_EQ(want, read(*path));
  EXPECT_EQ(4, std::count(want.begin(), want.end(), '\n'));
}

TEST(ExportFileName, LaterCopiesOfOneSecond) {
  EXPECT_EQ("Kelvorn_PC-7_2025-03-07_142509.csv", exportFileName("PC-7", "2025-03-07_142509", 1));
  EXPECT_EQ("Kelvorn_PC-7_2025-03-07_142509-2.csv", exportFileName("PC-7", "2025-03-07_142509", 2));
  EXPECT_EQ("Kelvorn_PC-7_2025-03-07_142509-13.csv",
            exportFileName("PC-7", "2025-03-07_142509", 13));
}

TEST_F(ExportTest, ANewFileEveryTimeNothingThereIsOpened) {
  const std::string stamp = "2025-03-07_142509";
  auto name = [&](int copy) { return root / exportFileName("PC-7", stamp, copy); };
  const fs::path victim = root / "victim.txt";
  struct {
    const char* what;
    std::vector<int> taken;  // the copies already there
    bool link;               // the first name is a link to victim
    int want;                // the copy created
  } cases[] = {
      {"a free name", {}, false, 1},     {"an export of the same second", {1}, false, 2},
      {"two of them", {1, 2}, false, 3}, {"a gap is filled", {1, 3}, false, 2},
      {"a planted link", {}, true, 2},
  };
  for (const auto& c : cases) {
    for (int copy = 1; copy <= 4; ++copy) fs::remove(name(copy));
    std::ofstream(victim) << "precious";
    for (int copy : c.taken) std::ofstream(name(copy)) << "earlier export";
#ifndef _WIN32
    if (c.link) fs::create_symlink(victim, name(1));
#else
    if (c.link) continue;  // links need a privilege on Windows
#endif
    auto created = createExportFile(root, "PC-7", stamp);
    ASSERT_TRUE(created) << c.what << ": " << std::strerror(created.error());
    EXPECT_EQ(name(c.want), created->path) << c.what;
    ASSERT_TRUE(writeAll(created->file, "new", false));
    created->file.close();
    EXPECT_EQ("new", read(pathToUtf8(name(c.want)))) << c.what;
    for (int copy : c.taken) EXPECT_EQ("earlier export", read(pathToUtf8(name(copy)))) << c.what;
    EXPECT_EQ("precious", read(pathToUtf8(victim))) << c.what;
  }
}

TEST_F(ExportTest, AFileThatCannotBeCreatedIsAnError) {
  // A file where the export folder should be: nothing can be created in it.
  fs::create_directories(root / "Documents" / "Kelvorn");
  std::ofstream(root / "Documents" / "Kelvorn" / "Exports") << "x";
  Monitor mon([] { return std::vector<Listener>{}; }, [](const Listener&) { return Probe{}; });
  App app(mon, "127.0.0.1:1", "");
  auto path = exportCSV(app);
  ASSERT_FALSE(path);
  EXPECT_NE(std::string::npos, path.error().find("Exports")) << path.error();
}

}  // namespace
}  // namespace kelvorn
