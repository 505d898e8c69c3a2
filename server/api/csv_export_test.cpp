#include "server/api/csv_export.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>

#include "core/folders.h"
#include "core/text.h"
#include "report/csv.h"
#include "scan/monitor.h"
#include "tests/support/desktop_support.h"

namespace kelvorn {
namespace {

namespace fs = std::filesystem;

class ExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = kelvorn::testing::makeTempDir("export");
    saved = getEnv("USERPROFILE");
    kelvorn::testing::setEnv("USERPROFILE", pathToUtf8(root));
    // Windows takes the documents folder from the shell, not USERPROFILE.
    overrideDocumentsFolder(pathToUtf8(root / "Documents"));
  }
  void TearDown() override {
    overrideDocumentsFolder("");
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
  auto path = exportCSV(mon);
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
#ifndef _WIN32
  // It lists what the computer runs: the user's alone.
  EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write,
            fs::status(pathFromUtf8(*path)).permissions());
#endif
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
  auto path = exportCSV(mon);
  ASSERT_TRUE(path) << path.error();
  std::string want = csvHeader();
  for (const Row& r : mon.Snapshot().Rows) want += csvRow(r);
  EXPECT_EQ(want, read(*path));
  EXPECT_EQ(4, std::count(want.begin(), want.end(), '\n'));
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
  auto path = exportCSV(mon);
  ASSERT_FALSE(path);
  EXPECT_NE(std::string::npos, path.error().find("Exports")) << path.error();
}

}  // namespace
}  // namespace kelvorn
