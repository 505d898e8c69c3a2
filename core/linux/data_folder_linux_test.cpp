// The data folder at start: the user's alone, narrowed when an earlier
// version left it readable, refused when another account owns or may
// change it.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "core/data_folder.h"
#include "tests/support/test_folder.h"

namespace kelvorn {
namespace {

namespace fs = std::filesystem;

// An account that is not the one running the tests.
constexpr uid_t kOther = 65534;

mode_t modeOf(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

void put(const fs::path& p, mode_t mode) {
  std::ofstream(p) << "{}";
  ::chmod(p.c_str(), mode);
}

TEST(DataFolder, MadeTheUsersAloneAndNarrowedWhereAnEarlierVersionLeftItOpen) {
  testing::TempFolder root("data-new");
  const mode_t old = ::umask(022);
  const fs::path fresh = root.path / "fresh" / "Kelvorn";
  auto made = prepareDataFolder(fresh.string(), DataFolderUse::Run);
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(fresh.string(), *made);
  EXPECT_EQ(0700u, modeOf(fresh));

  // As an earlier version left it: 0755 with files 0644.
  const fs::path earlier = root.path / "earlier";
  fs::create_directories(earlier / "window");
  ::chmod(earlier.c_str(), 0755);
  ::chmod((earlier / "window").c_str(), 0755);
  for (const char* name : {"settings.json", "events.jsonl", "kelvorn.log"})
    put(earlier / name, 0644);
  fs::create_symlink("/etc/hostname", earlier / "a-link");
  ASSERT_TRUE(prepareDataFolder(earlier.string(), DataFolderUse::Run));
  EXPECT_EQ(0700u, modeOf(earlier));
  EXPECT_EQ(0700u, modeOf(earlier / "window"));
  for (const char* name : {"settings.json", "events.jsonl", "kelvorn.log"})
    EXPECT_EQ(0600u, modeOf(earlier / name)) << name;
  EXPECT_EQ(0644u, modeOf("/etc/hostname") & 0644u) << "a link's target is left alone";

  // Looking only changes nothing, and a missing folder passes.
  ::chmod(earlier.c_str(), 0755);
  ASSERT_TRUE(prepareDataFolder(earlier.string(), DataFolderUse::Read));
  EXPECT_EQ(0755u, modeOf(earlier));
  EXPECT_TRUE(prepareDataFolder((root.path / "missing").string(), DataFolderUse::Read));
  EXPECT_FALSE(fs::exists(root.path / "missing"));
  ::umask(old);
}

// A folder or file that another account owns, or may change, is refused
// with the way out, and nothing in it is changed.
TEST(DataFolder, AnotherAccountsFolderOrFileIsRefused) {
  const bool root = ::geteuid() == 0;
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> plant;  // makes the folder as found
    const char* says;
    bool needsRoot;
  } cases[] = {
      {"folder writable by all",
       [](const fs::path& d) { fs::create_directories(d); ::chmod(d.c_str(), 0777); },
       "can be changed by other accounts (mode 0777)", false},
      {"settings writable by all",
       [](const fs::path& d) {
         fs::create_directories(d);
         put(d / "settings.json", 0666);
       },
       "The file", false},
      {"folder of another account",
       [](const fs::path& d) {
         fs::create_directories(d);
         ::chmod(d.c_str(), 0755);
         ASSERT_EQ(0, ::chown(d.c_str(), kOther, kOther));
       },
       "belongs to another account (user ID 65534)", true},
      {"events of another account",
       [](const fs::path& d) {
         fs::create_directories(d);
         put(d / "events.jsonl", 0644);
         ASSERT_EQ(0, ::chown((d / "events.jsonl").c_str(), kOther, kOther));
       },
       "belongs to another account (user ID 65534)", true},
  };
  for (const auto& c : cases) {
    if (c.needsRoot && !root) continue;
    testing::TempFolder folder("data-theirs");
    const fs::path dir = folder.path / "Kelvorn";
    c.plant(dir);
    const mode_t before = modeOf(dir);
    for (DataFolderUse use : {DataFolderUse::Run, DataFolderUse::Read}) {
      auto got = prepareDataFolder(dir.string(), use);
      ASSERT_FALSE(got) << c.name;
      EXPECT_NE(std::string::npos, got.error().find(c.says)) << c.name << ": " << got.error();
      EXPECT_NE(std::string::npos, got.error().find("Kelvorn will not use it")) << got.error();
    }
    EXPECT_EQ(before, modeOf(dir)) << c.name;
  }
}

}  // namespace
}  // namespace kelvorn
