#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/files.h"

namespace kelvorn {

bool OpenFile::close() {
  if (fd_ < 0) return true;
  int r = ::close(fd_);
  fd_ = -1;
  return r == 0;
}

std::expected<OpenFile, int> createExclusive(const std::filesystem::path& path, FileAccess access) {
  mode_t mode = access == FileAccess::OwnerOnly ? 0600 : 0644;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return std::unexpected(errno);
  return OpenFile(fd);
}

std::expected<void, int> writeAll(OpenFile& file, std::string_view data, bool sync) {
  while (!data.empty()) {
    ssize_t n = ::write(file.get(), data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(errno);
    if (n == 0) return std::unexpected(EIO);
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  if (sync && ::fsync(file.get()) != 0) return std::unexpected(errno);
  return {};
}

Stream openForAppend(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  Stream f(::fdopen(fd, "a"));
  if (!f) ::close(fd);
  return f;
}

std::expected<Stream, int> createOrTruncate(const std::filesystem::path& path) {
  Stream f(std::fopen(path.c_str(), "w+e"));
  if (!f) return std::unexpected(errno);
  return f;
}

}  // namespace kelvorn
