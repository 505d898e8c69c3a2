// Saving the current rows as a CSV file in the export folder.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "core/files.h"

namespace kelvorn {

class Monitor;

// Writes every row of the monitor's snapshot to a new file; returns its full
// path, or the error the page shows.
std::expected<std::string, std::string> exportCSV(Monitor& mon);

// A new export file in dir, created exclusively under the first free name
// of exportFileName(host, stamp, 1, 2, ...): a file, or a link, already
// there is never opened, let alone emptied. The error is an errno value.
struct CreatedFile {
  OpenFile file;
  std::filesystem::path path;
};
std::expected<CreatedFile, int> createExportFile(const std::filesystem::path& dir,
                                                 const std::string& host, const std::string& stamp);

}  // namespace kelvorn
