// Creating, writing and replacing the program's own files (the instance
// file, the settings, the log, the CSV exports): the one place that knows
// how each system opens, forces to disk and renames over a file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

namespace kelvorn {

// Who may open a file this program creates while it holds it open.
// Linux: nothing changes, every file is created 0600 (the user alone)
// whatever the access. Windows (where the data folder's own access list
// keeps the files to the user): whether other openers are refused while
// this program holds the file open.
enum class FileAccess { OwnerOnly, Shared };

// An open C-runtime descriptor (POSIX on Linux, the CRT's on Windows),
// closed when it goes out of scope.
class OpenFile {
 public:
  OpenFile() = default;
  explicit OpenFile(int fd) : fd_(fd) {}
  ~OpenFile() { close(); }
  OpenFile(OpenFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  OpenFile& operator=(OpenFile&& other) noexcept {
    if (this != &other) {
      close();
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Closes it now; false, with errno set, when the system reports an error
  // (a write that could not be completed may show only here).
  bool close();

 private:
  int fd_ = -1;
};

// A C stream closed when it goes out of scope; an error on closing is lost.
struct StreamCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using Stream = std::unique_ptr<std::FILE, StreamCloser>;

// Creates path for writing, failing (EEXIST) when it already exists; the
// error is an errno value.
std::expected<OpenFile, int> createExclusive(const std::filesystem::path& path, FileAccess access);

// Writes every byte of data, then with sync forces the file to the disk;
// the error is an errno value.
std::expected<void, int> writeAll(OpenFile& file, std::string_view data, bool sync);

// Renames from over to, replacing any file there in one step (Windows: a
// rename on one volume, forced to disk before it returns, and never a copy).
// The error is the system's own: an errno value on Linux, GetLastError's
// value on Windows.
std::error_code replaceFile(const std::filesystem::path& from, const std::filesystem::path& to);

// Whether an open may pass through a symbolic link (Windows: a reparse
// point) at the path's last element. Another account that can write the
// folder could otherwise point the program's own file at a file of the
// user's, to be appended to or read as settings.
enum class Links { Follow, Refuse };

// On Linux every open of an existing file below is non-blocking and ends
// in a check that it is a regular file (anything else, a FIFO or a device
// planted in its place, fails with EINVAL), and every file created is
// 0600. Windows opens only files on a disk.

// Opens path for appending (created when missing, Windows: shared), for a
// log. With Links::Refuse a link at path makes the open fail.
Stream openForAppend(const std::filesystem::path& path, Links links = Links::Follow);

// Appends data to path with one write, never through a link, creating the
// file (Windows: open to other readers, writers and renamers) when
// missing. The file is opened for appending only (O_APPEND, Windows
// FILE_APPEND_DATA), so the system puts the bytes after whatever another
// copy of the program appended, never among them. Returns the file's size
// afterwards; the error is an errno value.
std::expected<std::uintmax_t, int> appendToFile(const std::filesystem::path& path,
                                                std::string_view data);

// A file held open for reading. Meanwhile other programs, and other copies
// of this one, may append to it, rename it and replace it (Windows: it is
// opened with every sharing mode, delete included), so a reader never stops
// the event history from rotating.
class FileReader {
 public:
  // The error is an errno value (ELOOP for a link refused by Links::Refuse).
  static std::expected<FileReader, int> open(const std::filesystem::path& path, Links links);

  FileReader(FileReader&& other) noexcept : handle_(other.handle_) { other.handle_ = kClosed; }
  FileReader& operator=(FileReader&& other) noexcept;
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;
  ~FileReader();

  // Everything from the current position to the end.
  std::expected<std::string, int> readRest();
  // The last n bytes, fewer when the file is shorter.
  std::expected<std::string, int> readTail(std::size_t n);

 private:
  static constexpr std::intptr_t kClosed = -1;
  explicit FileReader(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_ = kClosed;  // a descriptor, or a Windows handle
};

// The whole text of path; the error is an errno value (ELOOP for a link
// refused by Links::Refuse).
std::expected<std::string, int> readWholeFile(const std::filesystem::path& path, Links links);

// The whole text of a file that only this user can have written: never
// through a link, and on Linux only a regular file owned by this user that
// others cannot write, in a folder owned by this user that others cannot
// write (its group may write when that group is the user's own primary
// group, as a umask of 002 leaves it). Anything else fails with EPERM.
// Windows reads it without a link (the data folder's own access list keeps
// it to the user).
std::expected<std::string, int> readPrivateFile(const std::filesystem::path& path);

// Creates path for reading and writing through a buffered stream, or
// empties it when it exists (Windows: shared); with Links::Refuse never
// through a link. The error is an errno value.
std::expected<Stream, int> createOrTruncate(const std::filesystem::path& path, Links links);

// How writeFileAtomically writes.
struct AtomicWrite {
  // The temporary file, beside the target (the rename must not cross
  // volumes).
  std::filesystem::path temp;
  FileAccess access = FileAccess::Shared;
  // Forced to disk, and a failure to close counted, before the rename.
  bool durable = false;
  // A file already at temp is a leftover of an earlier writer (a process
  // that had this ID): removed, and the creation tried once more.
  bool reclaimTemp = false;
};

// The step that failed, with the system's reason: an errno value (generic
// category) for Create and Write, the rename's own error for Replace.
struct FileFailure {
  enum Step { Create, Write, Replace } step;
  std::error_code error;
};

// Writes text to how.temp (created exclusively), then renames it over
// target, so a reader finds the old file or the whole new one, never a
// part. The temporary file is removed on every failure after its creation.
std::expected<void, FileFailure> writeFileAtomically(const std::filesystem::path& target,
                                                     std::string_view text, const AtomicWrite& how);

}  // namespace kelvorn
