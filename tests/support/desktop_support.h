// Helpers for tests that start programs: a private folder, stand-in programs
// that record their arguments (testdata/argv_echo.cpp), and environment
// changes that the started children inherit.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/text.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace kelvorn::testing {

inline void setEnv(const std::string& name, const std::string& value) {
#ifdef _WIN32
  auto wide = [](const std::string& s) { return pathFromUtf8(s).native(); };
  SetEnvironmentVariableW(wide(name).c_str(), value.empty() ? nullptr : wide(value).c_str());
  _putenv_s(name.c_str(), value.c_str());
#else
  if (value.empty()) {
    ::unsetenv(name.c_str());
  } else {
    ::setenv(name.c_str(), value.c_str(), 1);
  }
#endif
}

// A fresh empty folder under the system's temporary folder.
inline std::filesystem::path makeTempDir(const std::string& tag) {
  std::random_device rd;
  auto dir = std::filesystem::temp_directory_path() /
             ("kelvorn-" + tag + "-" + std::to_string(rd()) + std::to_string(rd()));
  std::filesystem::create_directories(dir);
  return dir;
}

// The recording stand-in program, as a path this platform can run.
inline std::filesystem::path echoProgram() {
  std::string p = KELVORN_ARGV_ECHO;
#ifdef _WIN32
  // Built on the Linux side of a wine run: reach it through wine's Z: drive.
  if (!p.empty() && p.front() == '/') {
    for (auto& c : p) {
      if (c == '/') c = '\\';
    }
    p = "Z:" + p;
  }
#endif
  return std::filesystem::path(p);
}

// Copies the stand-in to dir/name.
inline std::filesystem::path installStub(const std::filesystem::path& dir,
                                         const std::string& name) {
  std::filesystem::create_directories(dir);
  auto target = dir / name;
  std::filesystem::copy_file(echoProgram(), target,
                             std::filesystem::copy_options::overwrite_existing);
  return target;
}

// The arguments a stand-in called name recorded in dir, waiting for them up
// to a generous bound (the programs are started without waiting).
inline std::optional<std::vector<std::string>> recordedArgs(
    const std::filesystem::path& dir, const std::string& name,
    std::chrono::milliseconds bound = std::chrono::seconds(10)) {
  auto file = dir / (name + ".args");
  auto until = std::chrono::steady_clock::now() + bound;
  while (!std::filesystem::exists(file)) {
    if (std::chrono::steady_clock::now() > until) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string all = ss.str();
  std::vector<std::string> args;
  std::size_t pos = 0;
  while (pos < all.size()) {
    std::size_t end = all.find('\0', pos);
    if (end == std::string::npos) end = all.size();
    args.push_back(all.substr(pos, end - pos));
    pos = end + 1;
  }
  return args;
}

inline bool wasStarted(const std::filesystem::path& dir, const std::string& name) {
  return std::filesystem::exists(dir / (name + ".args"));
}

#ifdef _WIN32
// For as long as it lives, this process's per-user, per-machine and class
// registry roots (HKCU, HKLM, HKCR) are private empty keys, so that no
// installed program or association is seen and nothing written reaches the
// real registry. Programs started meanwhile see the real one.
class PrivateRegistry {
 public:
  PrivateRegistry() {
    std::random_device rd;
    base_ = L"Software\\Kelvorn-test-" + std::to_wstring(rd()) + std::to_wstring(rd());
    RegCreateKeyExW(HKEY_CURRENT_USER, (base_ + L"\\user").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                    nullptr, &user_, nullptr);
    RegCreateKeyExW(HKEY_CURRENT_USER, (base_ + L"\\machine").c_str(), 0, nullptr, 0,
                    KEY_ALL_ACCESS, nullptr, &machine_, nullptr);
    RegCreateKeyExW(HKEY_CURRENT_USER, (base_ + L"\\classes").c_str(), 0, nullptr, 0,
                    KEY_ALL_ACCESS, nullptr, &classes_, nullptr);
    ok_ = user_ && machine_ && classes_ &&
          RegOverridePredefKey(HKEY_CURRENT_USER, user_) == ERROR_SUCCESS &&
          RegOverridePredefKey(HKEY_LOCAL_MACHINE, machine_) == ERROR_SUCCESS &&
          RegOverridePredefKey(HKEY_CLASSES_ROOT, classes_) == ERROR_SUCCESS;
  }
  ~PrivateRegistry() {
    RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr);
    RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    for (HKEY key : {user_, machine_, classes_}) {
      if (key) RegCloseKey(key);
    }
    RegDeleteTreeW(HKEY_CURRENT_USER, base_.c_str());
  }
  PrivateRegistry(const PrivateRegistry&) = delete;
  PrivateRegistry& operator=(const PrivateRegistry&) = delete;

  bool ok() const { return ok_; }

  // Sets (creating the key) or, with type REG_NONE, deletes the default
  // value of root\subkey.
  bool setDefault(HKEY root, const std::wstring& subkey, DWORD type, const std::wstring& text) {
    return set(root, subkey, nullptr, type, text);
  }

  // Sets the value called name (nullptr: the default value) of
  // root\subkey, creating the key; with type REG_NONE the key is deleted
  // instead.
  bool set(HKEY root, const std::wstring& subkey, const wchar_t* name, DWORD type,
           const std::wstring& text) {
    if (type == REG_NONE) {
      LSTATUS status = RegDeleteTreeW(root, subkey.c_str());
      return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
    }
    HKEY key = nullptr;
    if (RegCreateKeyExW(root, subkey.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
      return false;
    LSTATUS status;
    if (type == REG_DWORD) {
      DWORD n = 7;
      status = RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&n), 4);
    } else {
      status = RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                              static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    }
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
  }

 private:
  std::wstring base_;
  HKEY user_ = nullptr;
  HKEY machine_ = nullptr;
  HKEY classes_ = nullptr;
  bool ok_ = false;
};
#endif

}  // namespace kelvorn::testing
