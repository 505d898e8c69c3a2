#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "core/files.h"
#include "core/test_folder.h"

namespace kelvorn {
namespace {

namespace fs = std::filesystem;

// The mode is the file's from its creation: the temporary file is never
// readable by others, not even for a moment.
TEST(FilesLinux, ModesFollowTheAccess) {
  testing::TempFolder folder("files-mode");
  const fs::path& dir = folder.path;
  mode_t old = ::umask(022);
  struct {
    FileAccess access;
    mode_t want;
  } cases[] = {{FileAccess::OwnerOnly, 0600}, {FileAccess::Shared, 0644}};
  int n = 0;
  for (const auto& c : cases) {
    fs::path temp = dir / ("t" + std::to_string(n++));
    auto f = createExclusive(temp, c.access);
    ASSERT_TRUE(f);
    struct stat st {};
    ASSERT_EQ(0, ::fstat(f->get(), &st));
    EXPECT_EQ(c.want, st.st_mode & 0777);

    fs::path target = dir / ("f" + std::to_string(n++));
    ASSERT_TRUE(
        writeFileAtomically(target, "x", AtomicWrite{.temp = dir / "tmp", .access = c.access}));
    ASSERT_EQ(0, ::stat(target.c_str(), &st));
    EXPECT_EQ(c.want, st.st_mode & 0777);
  }
  ::umask(old);
}

}  // namespace
}  // namespace kelvorn
