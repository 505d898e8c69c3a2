#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "core/files.h"
#include "core/win/handle.h"

namespace kelvorn {
namespace {

int errnoOf(DWORD err) {
  switch (err) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return EACCES;
    default:
      return EIO;
  }
}

// CreateFileW that, with Links::Refuse, opens a reparse point itself rather
// than what it points to, and then refuses it (ELOOP); the error is an
// errno value.
std::expected<UniqueHandle, int> openHandle(const std::filesystem::path& path, DWORD access,
                                            DWORD disposition, Links links) {
  DWORD flags = FILE_ATTRIBUTE_NORMAL;
  if (links == Links::Refuse) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  // Every sharing mode: the event history's other writers append to and
  // rename a file while it is open here, and a rename needs delete sharing
  // from every open handle.
  HANDLE raw = CreateFileW(path.c_str(), access,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           disposition, flags, nullptr);
  if (raw == INVALID_HANDLE_VALUE) return std::unexpected(errnoOf(GetLastError()));
  UniqueHandle h(raw);
  // Only a file on a disk is one of the program's own: a device or a pipe
  // reached through the name is refused.
  if (GetFileType(h.get()) != FILE_TYPE_DISK) return std::unexpected(EINVAL);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h.get(), &info)) return std::unexpected(EIO);
  if (links == Links::Refuse && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return std::unexpected(ELOOP);
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return std::unexpected(EINVAL);
  return h;
}

}  // namespace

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

Stream openForAppend(const std::filesystem::path& path, Links links) {
  auto h = openHandle(path, FILE_APPEND_DATA, OPEN_ALWAYS, links);
  if (!h) return nullptr;
  // From here the descriptor owns the handle, and the stream the descriptor.
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h->get()), _O_APPEND | _O_BINARY);
  if (fd < 0) return nullptr;
  h->release();
  Stream f(_fdopen(fd, "ab"));
  if (!f) _close(fd);
  return f;
}

std::expected<std::uintmax_t, int> appendToFile(const std::filesystem::path& path,
                                                std::string_view data) {
  // A link at the path is refused; one put there after this look is
  // opened itself, never followed (FILE_FLAG_OPEN_REPARSE_POINT).
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return std::unexpected(ELOOP);
  // Append data and synchronize only: the system then writes at the end of
  // the file whatever the offset. Other copies append and rename the same
  // file while this one has it open, so every sharing mode is granted.
  HANDLE raw =
      CreateFileW(path.c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (raw == INVALID_HANDLE_VALUE) return std::unexpected(errnoOf(GetLastError()));
  UniqueHandle h(raw);
  while (!data.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1u << 30));
    DWORD n = 0;
    if (!WriteFile(h.get(), data.data(), chunk, &n, nullptr)) {
      return std::unexpected(GetLastError() == ERROR_DISK_FULL ? ENOSPC : EIO);
    }
    if (n == 0) return std::unexpected(EIO);
    data.remove_prefix(n);
  }
  h.reset();
  // The handle may not read attributes; the size comes by name.
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) return std::unexpected(EIO);
  return size;
}

std::error_code replaceFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  // No MOVEFILE_COPY_ALLOWED: a copy would not be one step, and both names
  // are in one folder. Every reader and appender of these files shares
  // delete access, which a rename over an open file needs.
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return {static_cast<int>(GetLastError()), std::system_category()};
  return {};
}

std::expected<FileReader, int> FileReader::open(const std::filesystem::path& path, Links links) {
  auto h = openHandle(path, GENERIC_READ, OPEN_EXISTING, links);
  if (!h) return std::unexpected(h.error());
  return FileReader(reinterpret_cast<std::intptr_t>(h->release()));
}

FileReader& FileReader::operator=(FileReader&& other) noexcept {
  if (this != &other) {
    if (handle_ != kClosed) CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = std::exchange(other.handle_, kClosed);
  }
  return *this;
}

FileReader::~FileReader() {
  if (handle_ != kClosed) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

std::expected<std::string, int> FileReader::readRest() {
  std::string text;
  char buf[4096];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(handle_), buf, sizeof buf, &n, nullptr))
      return std::unexpected(EIO);
    if (n == 0) return text;
    text.append(buf, n);
  }
}

std::expected<std::string, int> FileReader::readTail(std::size_t n) {
  const HANDLE h = reinterpret_cast<HANDLE>(handle_);
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(h, &size)) return std::unexpected(EIO);
  LARGE_INTEGER from{};
  from.QuadPart = size.QuadPart > static_cast<LONGLONG>(n) ? size.QuadPart - static_cast<LONGLONG>(n) : 0;
  if (!SetFilePointerEx(h, from, nullptr, FILE_BEGIN)) return std::unexpected(EIO);
  return readRest();
}

std::expected<std::string, int> readWholeFile(const std::filesystem::path& path, Links links) {
  auto file = FileReader::open(path, links);
  if (!file) return std::unexpected(file.error());
  return file->readRest();
}

std::expected<std::string, int> readPrivateFile(const std::filesystem::path& path) {
  return readWholeFile(path, Links::Refuse);
}

std::expected<Stream, int> createOrTruncate(const std::filesystem::path& path, Links links) {
  auto h = openHandle(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, links);
  if (!h) return std::unexpected(h.error());
  FILE_END_OF_FILE_INFO end{};
  if (!SetFileInformationByHandle(h->get(), FileEndOfFileInfo, &end, sizeof end))
    return std::unexpected(errnoOf(GetLastError()));
  // From here the descriptor owns the handle, and the stream the descriptor.
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h->get()), _O_RDWR | _O_BINARY);
  if (fd < 0) return std::unexpected(EIO);
  h->release();
  int err = 0;
  Stream f(_fdopen(fd, "w+b"));
  if (!f) {
    err = errno;
    _close(fd);
    return std::unexpected(err);
  }
  return f;
}

}  // namespace kelvorn
