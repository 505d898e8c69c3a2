#include <windows.h>

#include "core/win/handle.h"
#include "project/file_read.h"

namespace kelvorn {

ProjectFile readProjectFile(const std::filesystem::path& path, std::size_t limit,
                            std::optional<std::uint32_t>) {
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, never its target; it
  // is then refused below. Every sharing mode is granted so the project's
  // own tools are never kept from their file.
  HANDLE raw = CreateFileW(path.c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                           nullptr);
  if (raw == INVALID_HANDLE_VALUE) return {};
  UniqueHandle h(raw);
  // Only a file on a disk: not a pipe, a console or another device.
  if (GetFileType(h.get()) != FILE_TYPE_DISK) return {};
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h.get(), &info)) return {};
  if (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) return {};
  const std::uint64_t size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  if (size > limit) return {ProjectFile::Kind::TooLarge, {}};
  std::string text(limit + 1, '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    DWORD n = 0;
    if (!ReadFile(h.get(), text.data() + got, static_cast<DWORD>(text.size() - got), &n, nullptr))
      return {};
    if (n == 0) break;
    got += n;
  }
  if (got > limit) return {ProjectFile::Kind::TooLarge, {}};
  text.resize(got);
  return {ProjectFile::Kind::Text, std::move(text)};
}

}  // namespace kelvorn
