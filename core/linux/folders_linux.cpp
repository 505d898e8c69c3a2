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

std::string hostName() {
  char buf[256] = {};
  if (gethostname(buf, sizeof buf - 1) != 0) return {};
  return validUtf8(buf);
}

}  // namespace kelvorn
