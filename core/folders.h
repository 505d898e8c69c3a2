// Where Kelvorn keeps its files. Both folders are created (with their
// parents) whenever their path is asked for; a failure to create them is
// left for the first file operation inside them to report.
#pragma once

#include <string>

namespace kelvorn {

// LOCALAPPDATA\Kelvorn, or the roaming configuration folder's Kelvorn when
// LOCALAPPDATA is empty.
std::string appDataDir();

// USERPROFILE\Documents\Kelvorn\Exports (relative when USERPROFILE is empty).
std::string exportDir();

// The user's own configuration folder: APPDATA on Windows, XDG_CONFIG_HOME
// or ~/.config on Linux (empty when neither can be found).
std::string userConfigDir();

// This computer's host name, empty when it cannot be read.
std::string hostName();

}  // namespace kelvorn
