#include "core/folders.h"

#include <filesystem>
#include <mutex>
#include <system_error>

#include "core/text.h"

namespace kelvorn {
namespace {

std::string ensureDir(const std::filesystem::path& p) {
  std::error_code ec;
  std::filesystem::create_directories(p, ec);
  return pathToUtf8(p);
}

// A relative folder would follow the working folder, which may be one that
// another account can write.
bool absolute(const std::string& p) {
  return !p.empty() && pathFromUtf8(p).is_absolute();
}

struct DocumentsOverride {
  std::mutex mu;
  std::string folder;
};

DocumentsOverride& documentsOverride() {
  static DocumentsOverride o;
  return o;
}

std::string documentsFolderOverride() {
  DocumentsOverride& o = documentsOverride();
  std::lock_guard lock(o.mu);
  return o.folder;
}

}  // namespace

void overrideDocumentsFolder(std::string folder) {
  DocumentsOverride& o = documentsOverride();
  std::lock_guard lock(o.mu);
  o.folder = std::move(folder);
}

std::string appDataFolder() {
  std::string base = getEnv("LOCALAPPDATA");
  if (!absolute(base)) base = localAppDataFolder();
  if (!absolute(base)) base = userConfigDir();
  return pathToUtf8(pathFromUtf8(base) / "Kelvorn");
}

std::string appDataDir() {
  return ensureDir(pathFromUtf8(appDataFolder()));
}

std::string exportFolder() {
  std::string docs = documentsFolderOverride();
  if (docs.empty()) docs = userDocumentsFolder();
  if (!absolute(docs)) return {};
  return pathToUtf8(pathFromUtf8(docs) / "Kelvorn" / "Exports");
}

std::string exportDir() {
  std::string dir = exportFolder();
  return dir.empty() ? dir : ensureDir(pathFromUtf8(dir));
}

std::string documentsFolder(const std::string& xdgDocuments, std::string_view userDirs,
                            const std::string& home) {
  if (xdgDocuments.starts_with('/')) return xdgDocuments;
  const bool homeKnown = home.starts_with('/');
  constexpr std::string_view kKey = "XDG_DOCUMENTS_DIR=\"";
  while (!userDirs.empty()) {
    std::size_t eol = userDirs.find('\n');
    std::string_view line = userDirs.substr(0, eol);
    userDirs = eol == std::string_view::npos ? std::string_view{} : userDirs.substr(eol + 1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (!line.starts_with(kKey)) continue;
    line.remove_prefix(kKey.size());
    std::size_t close = line.find('"');
    if (close == std::string_view::npos) continue;
    std::string_view value = line.substr(0, close);
    if (value.starts_with('/')) return std::string(value);
    if (value.starts_with("$HOME") && homeKnown && (value.size() == 5 || value[5] == '/'))
      return home + std::string(value.substr(5));
  }
  return homeKnown ? home + "/Documents" : std::string();
}

}  // namespace kelvorn
