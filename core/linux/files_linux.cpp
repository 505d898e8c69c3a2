#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "core/files.h"
#include "core/linux/fd.h"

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

// Whether another account could have written what st describes: not this
// user's, or writable by others.
bool othersCouldWrite(const struct stat& st) {
  if (st.st_uid != ::geteuid()) return true;
  if (st.st_mode & S_IWOTH) return true;
  return (st.st_mode & S_IWGRP) && st.st_gid != ::getegid();
}

}  // namespace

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

Stream openForAppend(const std::filesystem::path& path, Links links) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | linkFlag(links), 0644);
  if (fd < 0) return nullptr;
  Stream f(::fdopen(fd, "a"));
  if (!f) ::close(fd);
  return f;
}

std::expected<std::uintmax_t, int> appendToFile(const std::filesystem::path& path,
                                                std::string_view data) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (!fd) return std::unexpected(errno);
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
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | linkFlag(links));
  if (fd < 0) return std::unexpected(errno);
  return FileReader(fd);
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

std::expected<Stream, int> createOrTruncate(const std::filesystem::path& path) {
  Stream f(std::fopen(path.c_str(), "w+e"));
  if (!f) return std::unexpected(errno);
  return f;
}

}  // namespace kelvorn
