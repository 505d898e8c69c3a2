#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <cerrno>

#include "core/files.h"

namespace kelvorn {

bool OpenFile::close() {
  if (fd_ < 0) return true;
  int r = _close(fd_);
  fd_ = -1;
  return r == 0;
}

std::expected<OpenFile, int> createExclusive(const std::filesystem::path& path, FileAccess access) {
  int share = access == FileAccess::OwnerOnly ? _SH_DENYRW : _SH_DENYNO;
  int fd = -1;
  if (_wsopen_s(&fd, path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, share,
                _S_IREAD | _S_IWRITE) != 0)
    return std::unexpected(errno);
  return OpenFile(fd);
}

std::expected<void, int> writeAll(OpenFile& file, std::string_view data, bool sync) {
  while (!data.empty()) {
    int n = _write(file.get(), data.data(), static_cast<unsigned>(data.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(errno);
    if (n == 0) return std::unexpected(EIO);
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  if (sync && _commit(file.get()) != 0) return std::unexpected(errno);
  return {};
}

Stream openForAppend(const std::filesystem::path& path) {
  int fd = -1;
  if (_wsopen_s(&fd, path.c_str(), _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY, _SH_DENYNO,
                _S_IREAD | _S_IWRITE) != 0)
    return nullptr;
  Stream f(_fdopen(fd, "ab"));
  if (!f) _close(fd);
  return f;
}

std::expected<Stream, int> createOrTruncate(const std::filesystem::path& path) {
  int fd = -1;
  int err = _wsopen_s(&fd, path.c_str(), _O_RDWR | _O_CREAT | _O_TRUNC | _O_BINARY, _SH_DENYNO,
                      _S_IREAD | _S_IWRITE);
  if (err != 0) return std::unexpected(err);
  Stream f(_fdopen(fd, "w+b"));
  if (!f) {
    err = errno;
    _close(fd);
    return std::unexpected(err);
  }
  return f;
}

}  // namespace kelvorn
