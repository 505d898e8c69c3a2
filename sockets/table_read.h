// Reading a table that the system copies into the caller's buffer and
// whose size it reports when the buffer is too small (IP Helper's socket and
// connection tables). A busy computer opens connections all the time, so
// the table may have grown between the call that reported its size and the
// call that fills the buffer: each attempt asks with the reported size and
// room to spare, and a table that outgrows even that gets a few attempts
// more. Plain code, tested on every platform.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <vector>

namespace kelvorn {

// What one call of a table function answered.
enum class TableFill {
  Done,      // the buffer holds the table
  TooSmall,  // the size now holds the bytes the table needs
  Failed,    // any other answer
};

// Why a table could not be read.
enum class TableTrouble {
  Failed,       // the system refused (the caller knows its error code)
  KeptGrowing,  // it outgrew every buffer offered
};

inline constexpr int kTableAttempts = 4;
// The room each attempt adds: a quarter more than the reported size, and
// 16 KiB (about 290 IPv6 or 680 IPv4 connection rows) for a small table
// that gains many rows at once.
inline constexpr std::size_t kTableSlackBytes = 16 * 1024;

constexpr std::uint32_t tableRoom(std::size_t needed) {
  const std::size_t room = needed + needed / 4 + kTableSlackBytes;
  return static_cast<std::uint32_t>(std::min<std::size_t>(room, UINT32_MAX));
}

// Reads a table with call(buffer, size) -> TableFill, where size holds the
// buffer's bytes on entry. The first call, with no buffer, learns the size.
// The buffer returned may be larger than the table: the table's own row
// count tells where it ends.
template <class Call>
std::expected<std::vector<std::byte>, TableTrouble> readTable(Call&& call) {
  std::uint32_t size = 0;
  if (call(static_cast<std::byte*>(nullptr), size) == TableFill::Failed)
    return std::unexpected(TableTrouble::Failed);
  std::vector<std::byte> buf;
  for (int attempt = 0; attempt < kTableAttempts; ++attempt) {
    // A size no larger than the buffer that was too small still grows it.
    buf.assign(tableRoom(std::max<std::size_t>(size, buf.size())), std::byte{0});
    size = static_cast<std::uint32_t>(buf.size());
    switch (call(buf.data(), size)) {
      case TableFill::Done:
        return buf;
      case TableFill::Failed:
        return std::unexpected(TableTrouble::Failed);
      case TableFill::TooSmall:
        break;
    }
  }
  return std::unexpected(TableTrouble::KeptGrowing);
}

}  // namespace kelvorn
