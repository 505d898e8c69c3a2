#include <cstdlib>
#include <filesystem>

#include "core/text.h"

namespace kelvorn {

std::string errorText(const std::error_code& ec) {
  return ec.message();
}

std::string getEnv(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// Linux names are bytes, and the program's texts are those same bytes.
std::filesystem::path pathFromUtf8(std::string_view s) {
  return std::filesystem::path(std::string(s));
}

std::string pathToUtf8(const std::filesystem::path& p) {
  return p.native();
}

}  // namespace kelvorn
