#include "server/api/csv_export.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "core/files.h"
#include "core/folders.h"
#include "core/text.h"
#include "report/csv.h"
#include "scan/monitor.h"

namespace kelvorn {
namespace {

constexpr std::size_t kBufferSize = 64 * 1024;
// Exports of one second beyond this many are refused rather than searched
// for a free name without end.
constexpr int kMaxCopies = 1000;

}  // namespace

std::expected<CreatedFile, int> createExportFile(const std::filesystem::path& dir,
                                                 const std::string& host,
                                                 const std::string& stamp) {
  int err = EEXIST;
  for (int copy = 1; copy <= kMaxCopies && err == EEXIST; ++copy) {
    std::filesystem::path path = dir / pathFromUtf8(exportFileName(host, stamp, copy));
    auto file = createExclusive(path, FileAccess::Shared);
    if (file) return CreatedFile{std::move(*file), std::move(path)};
    err = file.error();
  }
  return std::unexpected(err);
}

std::expected<std::string, std::string> exportCSV(Monitor& mon) {
  kelvorn::Snapshot snap = mon.Snapshot();
  std::string dirText = exportDir();
  if (dirText.empty())
    return std::unexpected(std::string("no folder for exports: the home folder is unknown"));
  std::filesystem::path dir = pathFromUtf8(dirText);
  const std::string host = hostName();
  const std::string stamp = localTimeText("%Y-%m-%d_%H%M%S");
  auto created = createExportFile(dir, host, stamp);
  if (!created) {
    return std::unexpected("open " + pathToUtf8(dir / pathFromUtf8(exportFileName(host, stamp))) +
                           ": " + std::strerror(created.error()));
  }
  std::string pathText = pathToUtf8(created->path);

  // Written in pieces, so a long list never sits in memory twice.
  std::string pending = csvHeader();
  std::expected<void, int> written;
  for (const Row& row : snap.Rows) {
    pending += csvRow(row);
    if (pending.size() >= kBufferSize) {
      written = writeAll(created->file, pending, false);
      if (!written) break;
      pending.clear();
    }
  }
  if (written) written = writeAll(created->file, pending, false);
  if (written && !created->file.close()) written = std::unexpected(errno != 0 ? errno : EIO);
  if (!written) return std::unexpected("write " + pathText + ": " + std::strerror(written.error()));
  return pathText;
}

}  // namespace kelvorn
