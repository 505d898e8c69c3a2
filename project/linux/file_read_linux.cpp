#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/linux/fd.h"
#include "project/file_read.h"

namespace kelvorn {

ProjectFile readProjectFile(const std::filesystem::path& path, std::size_t limit,
                            std::optional<std::uint32_t> ownerUid) {
  if (!ownerUid) return {};
  // O_NOFOLLOW: a link at the name fails with ELOOP. O_NONBLOCK: opening a
  // FIFO returns at once, and is then refused as no regular file.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (!fd) return {};
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != *ownerUid) return {};
  if (static_cast<std::uintmax_t>(st.st_size) > limit) return {ProjectFile::Kind::TooLarge, {}};
  // The size a file system reports may be wrong (/proc and /sys say 0):
  // the read itself stops one byte past the limit.
  std::string text(limit + 1, '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(fd.get(), text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {};
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > limit) return {ProjectFile::Kind::TooLarge, {}};
  text.resize(got);
  return {ProjectFile::Kind::Text, std::move(text)};
}

}  // namespace kelvorn
