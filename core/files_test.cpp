#include "core/files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "tests/support/test_folder.h"

namespace kelvorn {
namespace {

namespace fs = std::filesystem;

using testing::fileText;

struct Folder : testing::TempFolder {
  Folder() : TempFolder("files") {}
};

void put(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

TEST(Files, WriteAtomicallyOutcomes) {
  enum Setup { Nothing, OldTarget, LeftoverTemp, TargetIsFolder, NoFolder };
  struct {
    const char* name;
    Setup setup;
    bool reclaimTemp;
    bool durable;
    bool ok;
    FileFailure::Step step;
    std::string want;  // the target's text afterwards
  } cases[] = {
      {"new file", Nothing, false, false, true, FileFailure::Create, "new"},
      {"new file, forced to disk", Nothing, false, true, true, FileFailure::Create, "new"},
      {"replaces the old file", OldTarget, false, true, true, FileFailure::Create, "new"},
      {"leftover temp kept: creation fails", LeftoverTemp, false, false, false, FileFailure::Create,
       ""},
      {"leftover temp reclaimed", LeftoverTemp, true, false, true, FileFailure::Create, "new"},
      {"rename onto a folder fails", TargetIsFolder, false, false, false, FileFailure::Replace, ""},
      {"folder missing", NoFolder, true, true, false, FileFailure::Create, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Folder dir;
    fs::path base = c.setup == NoFolder ? dir.path / "missing" : dir.path;
    fs::path target = base / "f.json";
    fs::path temp = base / "f.json.tmp";
    if (c.setup == OldTarget) put(target, "old text, longer than the new");
    if (c.setup == LeftoverTemp) put(temp, "left over");
    if (c.setup == TargetIsFolder) fs::create_directories(target / "inside");

    auto r = writeFileAtomically(target, "new",
                                 AtomicWrite{.temp = temp,
                                             .access = FileAccess::OwnerOnly,
                                             .durable = c.durable,
                                             .reclaimTemp = c.reclaimTemp});
    ASSERT_EQ(c.ok, r.has_value());
    if (c.ok) {
      EXPECT_EQ(c.want, fileText(target));
      EXPECT_FALSE(fs::exists(temp));
      continue;
    }
    EXPECT_EQ(c.step, r.error().step);
    EXPECT_TRUE(r.error().error) << r.error().error.message();
    if (c.setup == LeftoverTemp) {
      EXPECT_EQ(EEXIST, r.error().error.value());
      EXPECT_EQ("left over", fileText(temp));  // not someone else's to remove
    }
    if (c.setup == NoFolder) {
      EXPECT_EQ(ENOENT, r.error().error.value());
    }
    // A temporary file that this call created is gone again.
    if (c.setup == TargetIsFolder) {
      EXPECT_FALSE(fs::exists(temp));
    }
  }
}

TEST(Files, CreateExclusiveRefusesAnExistingFile) {
  Folder dir;
  fs::path p = dir.path / "x";
  auto first = createExclusive(p, FileAccess::Shared);
  ASSERT_TRUE(first);
  ASSERT_TRUE(writeAll(*first, "abc", false));
  EXPECT_TRUE(first->close());
  auto second = createExclusive(p, FileAccess::Shared);
  ASSERT_FALSE(second);
  EXPECT_EQ(EEXIST, second.error());
  EXPECT_EQ("abc", fileText(p));
}

TEST(Files, AppendKeepsWhatIsThere) {
  Folder dir;
  fs::path p = dir.path / "log";
  for (const char* line : {"one\n", "two\n"}) {
    Stream f = openForAppend(p);
    ASSERT_TRUE(f);
    std::fputs(line, f.get());
  }
  EXPECT_EQ("one\ntwo\n", fileText(p));
  EXPECT_FALSE(openForAppend(dir.path / "missing" / "log"));
}

TEST(Files, CreateOrTruncateEmptiesAnExistingFile) {
  Folder dir;
  fs::path p = dir.path / "a.csv";
  put(p, "an older and longer export");
  {
    auto f = createOrTruncate(p, Links::Refuse);
    ASSERT_TRUE(f);
    std::fputs("x,y\n", f->get());
  }
  EXPECT_EQ("x,y\n", fileText(p));
  auto missing = createOrTruncate(dir.path / "missing" / "a.csv", Links::Refuse);
  ASSERT_FALSE(missing);
  EXPECT_EQ(ENOENT, missing.error());
}

}  // namespace
}  // namespace kelvorn

namespace kelvorn {
namespace {

// Two writers that each open for appending never overwrite each other, and
// each learns the size its write left.
TEST(Files, AppendToFileAddsAtTheEndForEveryWriter) {
  testing::TempFolder dir("append");
  const fs::path p = dir.path / "events.jsonl";
  auto first = appendToFile(p, "one\n");
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, 4u);
  {
    std::ofstream other(p, std::ios::binary | std::ios::app);
    other << "other\n";
  }
  auto second = appendToFile(p, "two\n");
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, 14u);
  EXPECT_EQ(testing::fileText(p), "one\nother\ntwo\n");
  EXPECT_FALSE(appendToFile(dir.path / "missing" / "events.jsonl", "x"));
}

// A file held open by a reader (another copy reading the event history) can
// still be renamed over another one, and the reader reads on from the file
// it opened; the rename's failure is the system's own error.
TEST(Files, ReplaceFileWhileAReaderHoldsIt) {
  testing::TempFolder dir("replace");
  const fs::path from = dir.path / "events.jsonl";
  const fs::path to = dir.path / "events.1.jsonl";
  put(from, "new\n");
  put(to, "old\n");
  auto reader = FileReader::open(from, Links::Refuse);
  ASSERT_TRUE(reader);
  EXPECT_FALSE(replaceFile(from, to));
  EXPECT_FALSE(fs::exists(from));
  EXPECT_EQ(testing::fileText(to), "new\n");
  EXPECT_EQ(reader->readRest().value_or("?"), "new\n");
  auto tail = FileReader::open(to, Links::Refuse);
  ASSERT_TRUE(tail);
  EXPECT_EQ(tail->readTail(2).value_or("?"), "w\n");
  // Nothing left to rename.
  EXPECT_TRUE(replaceFile(from, to));
}

}  // namespace
}  // namespace kelvorn
