// Saving the current rows as a CSV file in the export folder.
#pragma once

#include <expected>
#include <string>

#include "core/types.h"

namespace kelvorn {

struct App;

// Writes every row of the monitor's snapshot to a new file; returns its full
// path, or the error the page shows.
std::expected<std::string, std::string> exportCSV(App& app);

}  // namespace kelvorn
