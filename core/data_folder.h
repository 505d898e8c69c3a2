// Kelvorn's data folder made safe before anything in it is read or
// written. It holds the key (the instance file and the window's redirect
// file), the settings and the history: another account must neither read
// them nor plant its own.
#pragma once

#include <expected>
#include <string>

namespace kelvorn {

// What start-up does with the folder.
enum class DataFolderUse {
  // Create it when missing (Linux mode 0700; Windows with a protected
  // access list for the user and SYSTEM alone), and narrow what an earlier
  // version left readable by others (Linux: the folder to 0700 and every
  // file in it to 0600; Windows: the same protected access list).
  Run,
  // Look only: a folder that is missing passes, nothing is changed (-history).
  Read,
};

// Checks the data folder (core/folders.h appDataFolder) and the entries in
// it: each must be the user's. Linux: owned by the user and writable by no
// one else (its group aside when that is the user's own primary group);
// Windows: owned by the user (or by the Administrators group when the user
// is one of them) with no access list entry that lets another account
// change it. Something of another account's is refused; the error is the
// text to tell the user (who owns what, and the way out). Returns the
// folder's path.
std::expected<std::string, std::string> prepareDataFolder(DataFolderUse use);

// The same for a given folder (tests).
std::expected<std::string, std::string> prepareDataFolder(const std::string& folder,
                                                          DataFolderUse use);

// The refusals, whose is given as "belongs to another account (…)" or
// "can be changed by other accounts (…)".
std::string folderRefusal(const std::string& folder, const std::string& whose);
std::string fileRefusal(const std::string& file, const std::string& whose);

}  // namespace kelvorn
