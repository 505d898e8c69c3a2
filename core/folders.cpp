#include "core/folders.h"

#include <filesystem>
#include <system_error>

#include "core/text.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace kelvorn {
namespace {

std::string ensureDir(const std::filesystem::path& p) {
  std::error_code ec;
  std::filesystem::create_directories(p, ec);
  return pathToUtf8(p);
}

std::string userConfigDir() {
#ifdef _WIN32
  return getEnv("APPDATA");
#else
  std::string xdg = getEnv("XDG_CONFIG_HOME");
  if (!xdg.empty()) return xdg;
  std::string home = getEnv("HOME");
  return home.empty() ? std::string() : home + "/.config";
#endif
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

std::string hostName() {
#ifdef _WIN32
  wchar_t buf[256];
  DWORD n = 256;
  if (!GetComputerNameExW(ComputerNamePhysicalDnsHostname, buf, &n)) return {};
  return pathToUtf8(std::filesystem::path(std::wstring(buf, n)));
#else
  char buf[256] = {};
  if (gethostname(buf, sizeof buf - 1) != 0) return {};
  return validUtf8(buf);
#endif
}

}  // namespace kelvorn
