#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "core/files.h"
#include "tests/support/test_folder.h"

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

// A symbolic link planted where the program keeps its own file is never
// followed when the caller refuses links: the file it points to is neither
// appended to nor read.
TEST(FilesLinux, RefusedLinksAreNotFollowed) {
  struct {
    const char* name;
    bool append;  // openForAppend, else readWholeFile
    Links links;
    bool link;  // the path is a link to the target
    bool opened;
  } cases[] = {
      {"append, plain file", true, Links::Refuse, false, true},
      {"append through a link, refused", true, Links::Refuse, true, false},
      {"append through a link, followed", true, Links::Follow, true, true},
      {"read, plain file", false, Links::Refuse, false, true},
      {"read through a link, refused", false, Links::Refuse, true, false},
      {"read through a link, followed", false, Links::Follow, true, true},
  };
  for (const auto& c : cases) {
    testing::TempFolder folder("files-links");
    const fs::path target = folder.path / "target";
    const fs::path path = folder.path / "own";
    { std::ofstream(target) << "theirs\n"; }
    if (c.link)
      fs::create_symlink(target, path);
    else
      fs::copy_file(target, path);
    bool opened = false;
    if (c.append) {
      Stream f = openForAppend(path, c.links);
      opened = f != nullptr;
      if (f) std::fputs("ours\n", f.get());
    } else {
      auto text = readWholeFile(path, c.links);
      opened = text.has_value();
      if (text) {
        EXPECT_EQ("theirs\n", *text) << c.name;
      } else {
        EXPECT_EQ(ELOOP, text.error()) << c.name;
      }
    }
    EXPECT_EQ(c.opened, opened) << c.name;
    if (c.link && c.links == Links::Refuse) {
      EXPECT_EQ("theirs\n", testing::fileText(target)) << c.name;
    }
  }
}

}  // namespace
}  // namespace kelvorn
