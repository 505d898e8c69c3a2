#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>
#include <fstream>

#include "core/files.h"
#include "tests/support/test_folder.h"

namespace kelvorn {
namespace {

namespace fs = std::filesystem;

// Every file the program creates is the user's alone from its creation,
// whatever the access asked for and the umask: the temporary file is never
// readable by others, not even for a moment.
TEST(FilesLinux, EveryCreatedFileIsTheUsersAlone) {
  testing::TempFolder folder("files-mode");
  const fs::path& dir = folder.path;
  const mode_t old = ::umask(0);
  struct {
    const char* name;
    std::function<bool(const fs::path&)> make;
  } cases[] = {
      {"exclusive, owner only",
       [](const fs::path& p) { return createExclusive(p, FileAccess::OwnerOnly).has_value(); }},
      {"exclusive, shared",
       [](const fs::path& p) { return createExclusive(p, FileAccess::Shared).has_value(); }},
      {"atomic write, shared",
       [&dir](const fs::path& p) {
         return writeFileAtomically(p, "x", AtomicWrite{.temp = dir / "tmp"}).has_value();
       }},
      {"append stream", [](const fs::path& p) { return openForAppend(p) != nullptr; }},
      {"append", [](const fs::path& p) { return appendToFile(p, "x").has_value(); }},
      {"create or empty",
       [](const fs::path& p) { return createOrTruncate(p, Links::Refuse).has_value(); }},
  };
  int n = 0;
  for (const auto& c : cases) {
    const fs::path p = dir / ("f" + std::to_string(n++));
    ASSERT_TRUE(c.make(p)) << c.name;
    struct stat st {};
    ASSERT_EQ(0, ::stat(p.c_str(), &st)) << c.name;
    EXPECT_EQ(0600u, st.st_mode & 0777) << c.name;
  }
  ::umask(old);
}

// A FIFO (or a device) in place of one of the program's files holds no
// opener up: each one returns at once, refusing it.
TEST(FilesLinux, AFifoInPlaceOfAFileHoldsNothingUp) {
  testing::TempFolder folder("files-fifo");
  const fs::path fifo = folder.path / "settings.json";
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  struct {
    const char* name;
    std::function<int()> open;  // the errno of the refusal, 0 when opened
  } cases[] = {
      {"read", [&] { auto r = readWholeFile(fifo, Links::Refuse); return r ? 0 : r.error(); }},
      {"read, links followed",
       [&] { auto r = readWholeFile(fifo, Links::Follow); return r ? 0 : r.error(); }},
      {"append", [&] { auto r = appendToFile(fifo, "x\n"); return r ? 0 : r.error(); }},
      {"append stream", [&] { return openForAppend(fifo, Links::Refuse) ? 0 : EINVAL; }},
      {"create or empty",
       [&] { auto r = createOrTruncate(fifo, Links::Refuse); return r ? 0 : r.error(); }},
      {"private", [&] { auto r = readPrivateFile(fifo); return r ? 0 : r.error(); }},
  };
  for (const auto& c : cases) {
    std::packaged_task<int()> task(c.open);
    auto done = task.get_future();
    std::thread(std::move(task)).detach();
    ASSERT_EQ(std::future_status::ready, done.wait_for(std::chrono::seconds(5)))
        << c.name << ": waits on the FIFO";
    EXPECT_NE(0, done.get()) << c.name << ": opened";
  }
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
