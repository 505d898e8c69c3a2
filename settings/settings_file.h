// settings.json in the data folder: read at start, written whole after
// every change.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "settings/settings.h"

namespace kelvorn {

// Removes the temporary files of settings writes that never finished (a
// crash between creating one and renaming it over settings.json): those in
// dataDir named like the writer's, last written more than a minute before
// now. A younger one may belong to another copy of Kelvorn, on another
// port, that is saving right now.
void removeStaleSettingsTemps(const std::string& dataDir, std::filesystem::file_time_type now);

// The defaults, then every well-typed key of the file in dataDir; an
// interval above kMaxRefreshSec is used as kMaxRefreshSec.
Settings readSettingsFile(const std::string& dataDir);

// Writes the record to the file in dataDir, indented, replacing the old
// one in one step; the error is the text the page shows.
std::expected<void, std::string> writeSettingsFile(const std::string& dataDir, const Settings& s);

}  // namespace kelvorn
