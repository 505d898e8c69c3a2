#include <windows.h>

#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include "core/folders.h"
#include "core/text.h"
#include "core/win/wide.h"

namespace kelvorn {
namespace {

std::string knownFolder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  HRESULT hr = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path);
  std::string out;
  if (SUCCEEDED(hr) && path) out = utf8FromWide({path, wcslen(path)});
  // Freed whether or not the call succeeded.
  CoTaskMemFree(path);
  return out;
}

}  // namespace

std::string userConfigDir() {
  return getEnv("APPDATA");
}

std::string homeFolder() {
  return knownFolder(FOLDERID_Profile);
}

std::string localAppDataFolder() {
  return knownFolder(FOLDERID_LocalAppData);
}

std::string userDocumentsFolder() {
  // USERPROFILE is always set on Windows and says nothing of where the
  // shell's Documents went.
  std::string docs = knownFolder(FOLDERID_Documents);
  if (!docs.empty()) return docs;
  const std::string profile = homeFolder();
  return profile.empty() ? profile : pathToUtf8(pathFromUtf8(profile) / "Documents");
}

std::string hostName() {
  wchar_t buf[256];
  DWORD n = 256;
  if (!GetComputerNameExW(ComputerNamePhysicalDnsHostname, buf, &n)) return {};
  return utf8FromWide({buf, n});
}

}  // namespace kelvorn
