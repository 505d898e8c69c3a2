// What Explorer's Details tab, installers and the loader read: the numbers
// and texts of kelvorn.exe's version record must be the project version
// and its vendor's name, and its manifest must carry the project version
// and ask for per-monitor DPI awareness and Common Controls 6.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<char> versionRecord() {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(KELVORN_EXE, &ignored);
  std::vector<char> data(size);
  if (size == 0 || !GetFileVersionInfoW(KELVORN_EXE, 0, size, data.data())) data.clear();
  return data;
}

std::wstring text(std::vector<char>& record, const wchar_t* name) {
  void* value = nullptr;
  UINT length = 0;
  const std::wstring path = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
  if (!VerQueryValueW(record.data(), path.c_str(), &value, &length) || length == 0) return {};
  return std::wstring(static_cast<const wchar_t*>(value));
}

std::wstring wide(const char* ascii) { return std::wstring(ascii, ascii + std::strlen(ascii)); }

// The text of the manifest resource (RT_MANIFEST 1), empty when missing.
std::string manifest() {
  HMODULE exe = LoadLibraryExW(KELVORN_EXE, nullptr,
                               LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (!exe) return {};
  std::string text;
  if (HRSRC found = FindResourceW(exe, MAKEINTRESOURCEW(1), RT_MANIFEST)) {
    const DWORD size = SizeofResource(exe, found);
    HGLOBAL loaded = LoadResource(exe, found);
    if (const void* bytes = loaded ? LockResource(loaded) : nullptr) {
      text.assign(static_cast<const char*>(bytes), size);
    }
  }
  FreeLibrary(exe);
  return text;
}

}  // namespace

TEST(VersionRecord, CarriesTheProjectVersion) {
  std::vector<char> record = versionRecord();
  ASSERT_FALSE(record.empty()) << "no version record in kelvorn.exe";

  void* value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(record.data(), L"\\", &value, &length));
  ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  const std::string numbers = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                              std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                              std::to_string(HIWORD(fixed->dwFileVersionLS));
  EXPECT_EQ(numbers, KELVORN_VERSION);
  EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
  EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);

  EXPECT_EQ(text(record, L"FileVersion"), wide(KELVORN_VERSION));
  EXPECT_EQ(text(record, L"ProductVersion"), wide(KELVORN_VERSION));
  EXPECT_EQ(text(record, L"ProductName"), L"Kelvorn");
  EXPECT_EQ(text(record, L"CompanyName"), L"Orvane");
}

TEST(Manifest, CarriesTheProjectVersionAndTheWindowSettings) {
  const std::string m = manifest();
  ASSERT_FALSE(m.empty()) << "no manifest in kelvorn.exe";
  const std::string identity =
      std::string("name=\"Kelvorn\" version=\"") + KELVORN_VERSION + ".0\"";
  EXPECT_NE(m.find(identity), std::string::npos) << m;
  for (const char* wanted :
       {">PerMonitorV2</dpiAwareness>", ">true/pm</dpiAware>",
        "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
        "publicKeyToken=\"6595b64144ccf1df\"", "level=\"asInvoker\""}) {
    EXPECT_NE(m.find(wanted), std::string::npos) << wanted;
  }
}
