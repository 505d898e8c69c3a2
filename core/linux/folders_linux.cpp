#include <pwd.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "core/folders.h"
#include "core/text.h"

namespace kelvorn {

std::string userConfigDir() {
  // A relative XDG_CONFIG_HOME is invalid and passed over.
  std::string xdg = getEnv("XDG_CONFIG_HOME");
  if (xdg.starts_with('/')) return xdg;
  std::string home = homeFolder();
  return home.starts_with('/') ? home + "/.config" : std::string();
}

std::string localAppDataFolder() {
  return {};
}

std::string userDocumentsFolder() {
  const std::string profile = getEnv("USERPROFILE");
  if (profile.starts_with('/')) return profile + "/Documents";
  const std::string config = userConfigDir();
  std::string userDirs;
  if (config.starts_with('/')) {
    std::ifstream in(config + "/user-dirs.dirs", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    userDirs = text.str();
  }
  return documentsFolder(getEnv("XDG_DOCUMENTS_DIR"), userDirs, homeFolder());
}

std::string homeFolder() {
  std::string home = getEnv("HOME");
  if (!home.empty()) return home;
  // Started without a HOME (by a service manager): the account's own.
  struct passwd pw {};
  struct passwd* found = nullptr;
  char buf[4096];
  if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) != 0 || !found || !pw.pw_dir) return {};
  return pw.pw_dir;
}

std::string hostName() {
  char buf[256] = {};
  if (gethostname(buf, sizeof buf - 1) != 0) return {};
  return validUtf8(buf);
}

}  // namespace kelvorn
