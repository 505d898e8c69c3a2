// What Explorer's Details tab and installers read: the numbers and texts of
// kelvorn.exe's version record must be the project version.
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
}
