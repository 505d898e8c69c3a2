// The pieces of a CSV export, apart from the file they go into.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "core/types.h"

namespace kelvorn {

// One field: in double quotes (with inner quotes doubled) when it holds a
// comma, a double quote, CR or LF, begins with white space, or is exactly
// "\." (which some importers read as an end-of-data marker); otherwise, and
// always when empty, as it is. A field that begins with "=", "+", "-", "@",
// a tab or CR gets a leading apostrophe (inside the quotes when quoted), and
// so does each "=", "+", "-" or "@" that follows a ";", a tab or a line break
// inside it, so a spreadsheet never runs any part of it as a formula.
std::string csvField(std::string_view field);

// Fields joined by commas and ended by one LF.
std::string csvRecord(std::initializer_list<std::string_view> fields);

// The header record and the record of one row, in the export's column order.
std::string csvHeader();
std::string csvRow(const Row& row);

// "Kelvorn_<host>_<stamp>.csv"; stamp is the local time as 2025-03-07_142509.
// A later file of the same second is the copy-th: "Kelvorn_<host>_<stamp>-2.csv"
// and so on.
std::string exportFileName(const std::string& host, const std::string& stamp, int copy = 1);

}  // namespace kelvorn
