// Reading a table that grows between the call that reports its size and the
// call that fills the buffer, with a fake table function.
#include "sockets/table_read.h"

#include <gtest/gtest.h>

#include <cstring>

namespace kelvorn {
namespace {

// A table of fixed-size rows after a 4-byte row count, as IP Helper lays
// its tables out, that gains `growth` rows before every answer, or doubles.
struct GrowingTable {
  std::size_t rows, rowBytes, growth;
  bool doubles = false;
  bool refuses = false;
  int calls = 0;

  TableFill operator()(std::byte* buf, std::uint32_t& size) {
    ++calls;
    if (refuses) return TableFill::Failed;
    rows = doubles ? rows * 2 : rows + growth;
    const std::size_t need = 4 + rows * rowBytes;
    if (!buf || size < need) {
      size = static_cast<std::uint32_t>(need);
      return TableFill::TooSmall;
    }
    const auto count = static_cast<std::uint32_t>(rows);
    std::memcpy(buf, &count, sizeof count);
    return TableFill::Done;
  }
};

const char* name(TableTrouble t) {
  return t == TableTrouble::Failed ? "failed" : "kept growing";
}

TEST(ReadTable, RoomForATableThatGrowsBetweenCalls) {
  struct {
    const char* what;
    GrowingTable table;
    const char* want;  // "" when the table is read
    int calls;
  } cases[] = {
      {"steady", {10, 24, 0}, "", 2},
      {"empty", {0, 24, 0}, "", 2},
      {"one row more per call", {10, 24, 1}, "", 2},
      {"a hundred IPv6 rows more per call", {10, 56, 100}, "", 2},
      {"a busy table, a hundred rows more per call", {20000, 56, 100}, "", 2},
      {"doubles at every call", {1000, 56, 0, true}, "kept growing", 1 + kTableAttempts},
      {"refused", {10, 24, 0, false, true}, "failed", 1},
  };
  for (auto& c : cases) {
    auto got = readTable(c.table);
    EXPECT_EQ(c.calls, c.table.calls) << c.what;
    if (!got) {
      EXPECT_STREQ(c.want, name(got.error())) << c.what;
      continue;
    }
    EXPECT_STREQ(c.want, "") << c.what << ": read";
    // The buffer holds the table as it was at the call that filled it.
    std::uint32_t count = 0;
    std::memcpy(&count, got->data(), sizeof count);
    EXPECT_EQ(c.table.rows, count) << c.what;
    EXPECT_GE(got->size(), 4 + c.table.rows * c.table.rowBytes) << c.what;
  }
}

}  // namespace
}  // namespace kelvorn
