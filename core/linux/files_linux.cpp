#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "core/files.h"
#include "core/linux/fd.h"
#include "core/linux/owner_check.h"

namespace kelvorn {
namespace {

int linkFlag(Links links) {
  return links == Links::Refuse ? O_NOFOLLOW : 0;
}

std::expected<std::string, int> readAll(int fd) {
  std::string text;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(errno);
    if (n == 0) return text;
    text.append(buf, static_cast<std::size_t>(n));
  }
}

// Every file the program creates is the user's alone: the data folder's
// files hold the key, the settings and what the computer runs, and an
// export the same list.
constexpr mode_t kFileMode = 0600;

// Opens a file of the program's own. O_NONBLOCK: a FIFO or device planted
// in its place makes the open return at once instead of waiting for a
// peer, and it is then refused (EINVAL) as no regular file. A regular
// file ignores the flag.
UniqueFd openRegular(const std::filesystem::path& path, int flags, int& err) {
  UniqueFd fd(::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, kFileMode));
  if (!fd) {
    err = errno;
    return fd;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    err = errno;
    return UniqueFd();
  }
  if (!S_ISREG(st.st_mode)) {
    err = EINVAL;
    return UniqueFd();
  }
  return fd;
}

}  // namespace

bool OpenFile::close() {
  if (fd_ < 0) return true;
  int r = ::close(fd_);
  fd_ = -1;
  return r == 0;
}

std::expected<OpenFile, int> createExclusive(const std::filesystem::path& path, FileAccess) {
  // O_EXCL never opens what is already there, link or not.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kFileMode);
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

Stream openForAppend(const std::filesystem::path& path, Links links) {
  int err = 0;
  UniqueFd fd = openRegular(path, O_WRONLY | O_APPEND | O_CREAT | linkFlag(links), err);
  if (!fd) return nullptr;
  Stream f(::fdopen(fd.get(), "a"));
  if (f) fd.release();
  return f;
}

std::expected<std::uintmax_t, int> appendToFile(const std::filesystem::path& path,
                                                std::string_view data) {
  int err = 0;
  UniqueFd fd = openRegular(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW, err);
  if (!fd) return std::unexpected(err);
  // A regular file takes the whole of a write this size at once; the loop
  // only covers a disk that fills part-way.
  while (!data.empty()) {
    ssize_t n = ::write(fd.get(), data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(errno);
    if (n == 0) return std::unexpected(EIO);
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(errno);
  return static_cast<std::uintmax_t>(st.st_size);
}

std::error_code replaceFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return {errno, std::generic_category()};
  return {};
}

std::expected<FileReader, int> FileReader::open(const std::filesystem::path& path, Links links) {
  int err = 0;
  UniqueFd fd = openRegular(path, O_RDONLY | linkFlag(links), err);
  if (!fd) return std::unexpected(err);
  return FileReader(fd.release());
}

FileReader& FileReader::operator=(FileReader&& other) noexcept {
  if (this != &other) {
    if (handle_ != kClosed) ::close(static_cast<int>(handle_));
    handle_ = std::exchange(other.handle_, kClosed);
  }
  return *this;
}

FileReader::~FileReader() {
  if (handle_ != kClosed) ::close(static_cast<int>(handle_));
}

std::expected<std::string, int> FileReader::readRest() {
  return readAll(static_cast<int>(handle_));
}

std::expected<std::string, int> FileReader::readTail(std::size_t n) {
  const int fd = static_cast<int>(handle_);
  const off_t end = ::lseek(fd, 0, SEEK_END);
  if (end < 0) return std::unexpected(errno);
  const off_t from = end > static_cast<off_t>(n) ? end - static_cast<off_t>(n) : 0;
  if (::lseek(fd, from, SEEK_SET) < 0) return std::unexpected(errno);
  return readAll(fd);
}

std::expected<std::string, int> readWholeFile(const std::filesystem::path& path, Links links) {
  auto file = FileReader::open(path, links);
  if (!file) return std::unexpected(file.error());
  return file->readRest();
}

std::expected<std::string, int> readPrivateFile(const std::filesystem::path& path) {
  // O_NONBLOCK: a planted FIFO must not hold the reader up before it is
  // refused.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd) return std::unexpected(errno);
  struct stat file {};
  struct stat folder {};
  if (::fstat(fd.get(), &file) != 0) return std::unexpected(errno);
  std::filesystem::path parent = path.parent_path();
  if (parent.empty()) parent = ".";
  if (::stat(parent.c_str(), &folder) != 0) return std::unexpected(errno);
  if (!S_ISREG(file.st_mode) || othersCouldWrite(file) || othersCouldWrite(folder))
    return std::unexpected(EPERM);
  return readAll(fd.get());
}

std::expected<Stream, int> createOrTruncate(const std::filesystem::path& path, Links links) {
  int err = 0;
  // Emptied only once it is known to be a regular file: O_TRUNC is left
  // out of the open, which would truncate before the check.
  UniqueFd fd = openRegular(path, O_RDWR | O_CREAT | linkFlag(links), err);
  if (!fd) return std::unexpected(err);
  if (::ftruncate(fd.get(), 0) != 0) return std::unexpected(errno);
  Stream f(::fdopen(fd.get(), "w+"));
  if (!f) return std::unexpected(errno);
  fd.release();
  return f;
}

}  // namespace kelvorn
