#include "core/folders.h"

#include <filesystem>
#include <system_error>

#include "core/text.h"

namespace kelvorn {
namespace {

std::string ensureDir(const std::filesystem::path& p) {
  std::error_code ec;
  std::filesystem::create_directories(p, ec);
  return pathToUtf8(p);
}

}  // namespace

std::string appDataDir() {
  std::string base = getEnv("LOCALAPPDATA");
  if (base.empty()) base = userConfigDir();
  return ensureDir(pathFromUtf8(base) / "Kelvorn");
}

std::string exportDir() {
  return ensureDir(pathFromUtf8(getEnv("USERPROFILE")) / "Documents" / "Kelvorn" / "Exports");
}

}  // namespace kelvorn
