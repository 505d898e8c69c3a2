#include "app/instance.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/test_folder.h"
#include "core/text.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace kelvorn {
namespace {

namespace fs = std::filesystem;

struct Folder : testing::TempFolder {
  Folder() : TempFolder("instance") {}
  std::string str() const { return pathToUtf8(path); }
  std::string text(int port) const { return testing::fileText(path / instanceFileName(port)); }
};

const std::string kKey(64, 'c');

TEST(InstanceFile, WrittenReadAndReplaced) {
  Folder dir;
  ASSERT_TRUE(writeInstanceFile(dir.str(), {4321, 47290, kKey}));
  EXPECT_EQ("{\"pid\":4321,\"port\":47290,\"key\":\"" + kKey + "\"}", dir.text(47290));
  auto got = readInstanceFile(dir.str(), 47290);
  ASSERT_TRUE(got);
  EXPECT_EQ(4321, got->pid);
  EXPECT_EQ(47290, got->port);
  EXPECT_EQ(kKey, got->key);
#ifndef _WIN32
  struct stat st {};
  ASSERT_EQ(0, ::stat((dir.path / "instance-47290.json").c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777u);
#endif
  // A later copy on the same port replaces it; a copy on another port keeps
  // its own file.
  ASSERT_TRUE(writeInstanceFile(dir.str(), {5555, 47290, std::string(64, 'd')}));
  ASSERT_TRUE(writeInstanceFile(dir.str(), {6666, 47291, kKey}));
  EXPECT_EQ(5555, readInstanceFile(dir.str(), 47290)->pid);
  EXPECT_EQ(6666, readInstanceFile(dir.str(), 47291)->pid);
  // Nothing else is left in the folder.
  std::size_t files = 0;
  for (auto& e : fs::directory_iterator(dir.path)) files += e.is_regular_file();
  EXPECT_EQ(2u, files);
}

TEST(InstanceFile, RemovedOnlyByTheProcessItNames) {
  Folder dir;
  ASSERT_TRUE(writeInstanceFile(dir.str(), {4321, 47290, kKey}));
  removeInstanceFile(dir.str(), 47290, 1234);
  EXPECT_TRUE(readInstanceFile(dir.str(), 47290)) << "another process's file stays";
  removeInstanceFile(dir.str(), 47290, 4321);
  EXPECT_FALSE(fs::exists(dir.path / "instance-47290.json"));
  removeInstanceFile(dir.str(), 47290, 4321);  // already gone: nothing to do
}

TEST(InstanceFile, BrokenFilesReadAsNone) {
  Folder dir;
  const char* texts[] = {
      "",
      "not json",
      "[]",
      "{\"pid\":1,\"port\":47290}",
      "{\"pid\":\"1\",\"port\":47290,\"key\":\"k\"}",
      "{\"pid\":1,\"port\":47291,\"key\":\"k\"}",  // names another port
  };
  for (const char* t : texts) {
    std::ofstream(dir.path / "instance-47290.json", std::ios::binary) << t;
    EXPECT_FALSE(readInstanceFile(dir.str(), 47290)) << t;
  }
  EXPECT_FALSE(readInstanceFile(dir.str(), 1));
}

TEST(InstanceFile, WindowAddressCarriesTheKeyInItsFragment) {
  EXPECT_EQ("http://127.0.0.1:47290/#k=" + kKey, windowAddress(47290, kKey));
}

}  // namespace
}  // namespace kelvorn
