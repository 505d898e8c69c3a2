#include "core/folders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "core/text.h"
#include "tests/support/test_folder.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace kelvorn {
namespace {

namespace fs = std::filesystem;

TEST(DocumentsFolder, EnvironmentThenUserDirsThenHome) {
  const std::string dirs =
      "# written by xdg-user-dirs-update\n"
      "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
      "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n";
  struct {
    const char* what;
    std::string env, userDirs, home, want;
  } cases[] = {
      {"the environment first", "/data/docs", dirs, "/home/u", "/data/docs"},
      {"a relative environment value is passed over", "docs", dirs, "/home/u", "/home/u/Dokumente"},
      {"user-dirs.dirs under $HOME", "", dirs, "/home/u", "/home/u/Dokumente"},
      {"user-dirs.dirs absolute, indented", "", "  XDG_DOCUMENTS_DIR=\"/srv/Docs\"\n", "/home/u",
       "/srv/Docs"},
      {"the home itself", "", "XDG_DOCUMENTS_DIR=\"$HOME/\"", "/home/u", "/home/u/"},
      {"no such line", "", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", "/home/u", "/home/u/Documents"},
      {"a relative value in the file", "", "XDG_DOCUMENTS_DIR=\"Docs\"\n", "/home/u",
       "/home/u/Documents"},
      {"another variable that begins alike", "", "XDG_DOCUMENTS_DIR=\"$HOMEX/a\"\n", "/home/u",
       "/home/u/Documents"},
      {"unterminated", "", "XDG_DOCUMENTS_DIR=\"/srv/Docs\n", "/home/u", "/home/u/Documents"},
      {"no home", "", "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n", "", ""},
      {"a relative home", "", "", "home/u", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.want, documentsFolder(c.env, c.userDirs, c.home)) << c.what;
}

// Sets (or with "" removes) a variable for getEnv and the C runtime.
void putEnv(const char* name, const std::string& value) {
#ifdef _WIN32
  SetEnvironmentVariableA(name, value.empty() ? nullptr : value.c_str());
  _putenv_s(name, value.c_str());
#else
  if (value.empty()) {
    ::unsetenv(name);
  } else {
    ::setenv(name, value.c_str(), 1);
  }
#endif
}

class ExportFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : {"USERPROFILE", "HOME", "XDG_CONFIG_HOME", "XDG_DOCUMENTS_DIR"})
      saved.emplace_back(v, getEnv(v));
  }
  void TearDown() override {
    for (const auto& [k, v] : saved) putEnv(k.c_str(), v);
  }
  std::vector<std::pair<std::string, std::string>> saved;
  testing::TempFolder root{"folders"};
};

TEST_F(ExportFolderTest, NeverRelative) {
  const fs::path tail = fs::path("Kelvorn") / "Exports";
#ifdef _WIN32
  // The shell's Documents folder decides; USERPROFILE, always set on
  // Windows, says nothing of where OneDrive or a policy moved it.
  for (const std::string& profile :
       {pathToUtf8(root.path / "profile"), std::string(), std::string("relative")}) {
    putEnv("USERPROFILE", profile);
    const std::string dir = exportFolder();
    ASSERT_FALSE(dir.empty()) << profile;
    EXPECT_TRUE(pathFromUtf8(dir).is_absolute()) << dir;
    EXPECT_FALSE(dir.starts_with(pathToUtf8(root.path))) << dir;
    EXPECT_EQ(pathToUtf8(pathFromUtf8(userDocumentsFolder()) / tail), dir);
  }
#else
  // USERPROFILE decides whenever it is a full path, so scripts and tests
  // can move it.
  putEnv("USERPROFILE", pathToUtf8(root.path / "profile"));
  EXPECT_EQ(pathToUtf8(root.path / "profile" / "Documents" / tail), exportFolder());
  for (const char* profile : {"", "relative"}) {
    putEnv("USERPROFILE", profile);
    std::string dir = exportFolder();
    ASSERT_FALSE(dir.empty()) << profile;
    EXPECT_TRUE(pathFromUtf8(dir).is_absolute()) << dir;
  }
  putEnv("USERPROFILE", "");
  const fs::path home = root.path / "home";
  putEnv("HOME", pathToUtf8(home));
  putEnv("XDG_CONFIG_HOME", "");
  putEnv("XDG_DOCUMENTS_DIR", "");
  EXPECT_EQ(pathToUtf8(home / "Documents" / tail), exportFolder());
  fs::create_directories(home / ".config");
  std::ofstream(home / ".config" / "user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n";
  EXPECT_EQ(pathToUtf8(home / "Docs" / tail), exportFolder());
  putEnv("XDG_DOCUMENTS_DIR", pathToUtf8(root.path / "xdg"));
  EXPECT_EQ(pathToUtf8(root.path / "xdg" / tail), exportFolder());
  // Without HOME, the account's own home folder.
  putEnv("XDG_DOCUMENTS_DIR", "");
  putEnv("HOME", "");
  EXPECT_TRUE(exportFolder().starts_with("/")) << exportFolder();
#endif
}

// Tests move the documents folder for their process alone, on both
// systems; clearing the override gives the system's folder back.
TEST_F(ExportFolderTest, TestsMoveTheDocumentsFolder) {
  const std::string before = exportFolder();
  overrideDocumentsFolder(pathToUtf8(root.path / "docs"));
  EXPECT_EQ(pathToUtf8(root.path / "docs" / "Kelvorn" / "Exports"), exportFolder());
  overrideDocumentsFolder("");
  EXPECT_EQ(before, exportFolder());
}

TEST_F(ExportFolderTest, DataFolderIsNeverRelative) {
  for (const char* v : {"LOCALAPPDATA", "APPDATA"}) saved.emplace_back(v, getEnv(v));
  putEnv("LOCALAPPDATA", pathToUtf8(root.path / "local"));
  EXPECT_EQ(pathToUtf8(root.path / "local" / "Kelvorn"), appDataFolder());
#ifdef _WIN32
  // The folder Windows knows, even when the roaming one is set or gone too.
  const std::string known = localAppDataFolder();
  ASSERT_TRUE(pathFromUtf8(known).is_absolute()) << known;
  const std::string want = pathToUtf8(pathFromUtf8(known) / "Kelvorn");
  putEnv("APPDATA", pathToUtf8(root.path / "roaming"));
  for (const char* local : {"", "relative"}) {
    putEnv("LOCALAPPDATA", local);
    EXPECT_EQ(want, appDataFolder()) << "LOCALAPPDATA=" << local;
    putEnv("APPDATA", "");
    EXPECT_EQ(want, appDataFolder()) << "LOCALAPPDATA=" << local << ", no APPDATA";
  }
#else
  // The configuration folder, and through the home folder when that is
  // not given either.
  EXPECT_EQ("", localAppDataFolder());
  putEnv("XDG_CONFIG_HOME", pathToUtf8(root.path / "config"));
  for (const char* local : {"", "relative"}) {
    putEnv("LOCALAPPDATA", local);
    EXPECT_EQ(pathToUtf8(root.path / "config" / "Kelvorn"), appDataFolder()) << local;
  }
  putEnv("XDG_CONFIG_HOME", "relative");
  putEnv("HOME", pathToUtf8(root.path / "home"));
  EXPECT_EQ(pathToUtf8(root.path / "home" / ".config" / "Kelvorn"), appDataFolder());
  putEnv("HOME", "");
  EXPECT_TRUE(appDataFolder().starts_with("/")) << appDataFolder();
#endif
}

}  // namespace
}  // namespace kelvorn
