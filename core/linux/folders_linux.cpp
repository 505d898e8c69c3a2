#include <pwd.h>
#include <unistd.h>

#include "core/folders.h"
#include "core/text.h"

namespace kelvorn {

std::string userConfigDir() {
  std::string xdg = getEnv("XDG_CONFIG_HOME");
  if (!xdg.empty()) return xdg;
  std::string home = getEnv("HOME");
  return home.empty() ? std::string() : home + "/.config";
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
