// The page's files, compiled into the executable at build time from the
// web folder; nothing is read from disk at run time.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace kelvorn {

// The bytes of one file of the web folder ("index.html", "app.js", ...),
// or nothing when there is no such file.
std::optional<std::string_view> webFile(std::string_view name);

// Every embedded file name, in ascending byte order.
std::vector<std::string_view> webFileNames();

}  // namespace kelvorn
