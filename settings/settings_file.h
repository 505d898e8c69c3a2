// settings.json in the data folder: read at start, written whole after
// every change.
#pragma once

#include <expected>
#include <filesystem>
#include <cstddef>
#include <string>

#include "settings/settings.h"

namespace kelvorn {

// Removes the temporary files of settings writes that never finished (a
// crash between creating one and renaming it over settings.json): those in
// dataDir named like the writer's, last written more than a minute before
// now. A younger one may belong to another copy of Kelvorn, on another
// port, that is saving right now.
void removeStaleSettingsTemps(const std::string& dataDir, std::filesystem::file_time_type now);

// What a start reads from settings.json: the record, and what was wrong
// with a file that could not be read or decoded ("" when nothing was).
struct LoadedSettings {
  Settings settings;
  std::string problem;
};

// The defaults, then every well-typed key of the file in dataDir; an
// interval above kMaxRefreshSec is used as kMaxRefreshSec. A file that
// cannot be read (a missing one aside), is larger than kSettingsFileLimit,
// or is not one JSON object is kept aside as settings.json.bad (replacing
// an older one), so that the next save cannot overwrite it unseen, and the
// problem reads "settings.json could not be read (REASON); kept as
// settings.json.bad". Keys of the wrong type are no such problem: they
// keep their defaults while the others apply.
LoadedSettings readSettingsFile(const std::string& dataDir);

// Above anything a save writes: a 1 MiB body whose every byte the file
// escapes as \u003c, indented, comes to about 6 MiB.
inline constexpr std::size_t kSettingsFileLimit = 8u << 20;

// Writes the record to the file in dataDir, indented, replacing the old
// one in one step; the error is the text the page shows.
std::expected<void, std::string> writeSettingsFile(const std::string& dataDir, const Settings& s);

}  // namespace kelvorn
