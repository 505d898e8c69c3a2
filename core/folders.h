// Where Kelvorn keeps its files. Both folders are created (with their
// parents) whenever their path is asked for; a failure to create them is
// left for the first file operation inside them to report.
#pragma once

#include <string>
#include <string_view>

namespace kelvorn {

// Kelvorn's data folder, never a relative path: LOCALAPPDATA\Kelvorn when
// LOCALAPPDATA holds a full path; otherwise Kelvorn in the local
// application-data folder that Windows knows, or on Linux in the user's
// configuration folder.
std::string appDataDir();

// The same folder, without creating it.
std::string appDataFolder();

// Windows: this user's Local AppData folder as Windows knows it
// (FOLDERID_LocalAppData), whatever the environment says; empty when it
// cannot be read. Linux has no such folder: empty.
std::string localAppDataFolder();

// Where CSV exports go, never a relative path: Kelvorn/Exports in the
// user's documents folder (userDocumentsFolder). Created on the way; empty
// when no absolute folder can be found.
std::string exportDir();

// The same folder, without creating it.
std::string exportFolder();

// The user's documents folder. Windows: the one the shell knows
// (FOLDERID_Documents), wherever it was moved (OneDrive's folder backup, a
// policy, the folder's own Location tab), else Documents in the profile
// folder. Linux: USERPROFILE/Documents when USERPROFILE is a full path (so
// scripts and tests can move it), else documentsFolder of the environment.
// Empty when unknown.
std::string userDocumentsFolder();

// Points the documents folder at folder for this process alone (empty
// gives the system's back): tests move their exports this way, since
// Windows has no per-process setting for the shell's Documents.
void overrideDocumentsFolder(std::string folder);

// The documents folder as Linux names it: xdgDocuments (the environment's
// XDG_DOCUMENTS_DIR) when absolute, else the XDG_DOCUMENTS_DIR line of the
// text of user-dirs.dirs ("$HOME/..." or an absolute path, in double
// quotes), else home/Documents; empty when home is not absolute either.
std::string documentsFolder(const std::string& xdgDocuments, std::string_view userDirs,
                            const std::string& home);

// The user's home (Linux) or profile (Windows) folder, empty when unknown.
std::string homeFolder();

// The user's own configuration folder: APPDATA on Windows; on Linux
// XDG_CONFIG_HOME when it is a full path, else .config in the home folder
// (empty when neither can be found).
std::string userConfigDir();

// This computer's host name, empty when it cannot be read.
std::string hostName();

}  // namespace kelvorn
