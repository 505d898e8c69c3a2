#include "core/data_folder.h"

#include "core/folders.h"

namespace kelvorn {

std::string folderRefusal(const std::string& folder, const std::string& whose) {
  return "Kelvorn's data folder " + folder + " " + whose +
         ", so Kelvorn will not use it: that account could read Kelvorn's key or plant settings "
         "and events there. Remove the folder (Kelvorn makes a new one of your own), or start "
         "Kelvorn with LOCALAPPDATA set to a folder of yours.";
}

std::string fileRefusal(const std::string& file, const std::string& whose) {
  return "The file " + file + " in Kelvorn's data folder " + whose +
         ", so Kelvorn will not use it. Remove the file and start Kelvorn again.";
}

std::expected<std::string, std::string> prepareDataFolder(DataFolderUse use) {
  return prepareDataFolder(appDataFolder(), use);
}

}  // namespace kelvorn
