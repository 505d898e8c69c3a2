// Reading one project file safely. The file lies in a folder of the
// listening process, which may be another account's: a link there could
// point at a file only Kelvorn (run as root) may read, or at a device or
// FIFO that never answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace kelvorn {

// What reading a project file found.
struct ProjectFile {
  enum class Kind {
    None,      // no file this reader may take: missing, a link, not a
               // regular file, another account's, or one it cannot open
    TooLarge,  // a regular file larger than the limit: it exists, unread
    Text,
  } kind = Kind::None;
  std::string text;
};

// Reads path, never through a link at its last element, without waiting
// on a FIFO or device (opened non-blocking and refused unless the open file
// is a regular one), and at most limit bytes. ownerUid is the account the
// process runs as: on Linux a file is read only when that account owns it,
// and none when it is unknown; Windows does not compare owners (a file
// there can only be linked to by an administrator or in developer mode,
// and a link is refused anyway).
ProjectFile readProjectFile(const std::filesystem::path& path, std::size_t limit,
                            std::optional<std::uint32_t> ownerUid);

}  // namespace kelvorn
