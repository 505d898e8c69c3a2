// A stand-in for the programs Kelvorn starts (Chrome, xdg-open, explorer,
// ...), used by the tests: it records the arguments it received, one
// NUL-terminated record per argument, in ARGV_ECHO_DIR/<its own file
// name>.args, then prints "out" on standard output and "err" on standard
// error, stays alive ARGV_ECHO_SLEEP_MS milliseconds and exits with
// ARGV_ECHO_EXIT (0 when unset); ARGV_ECHO_BULK adds bytes to standard error. On Linux, with ARGV_ECHO_FDS set, it also
// lists the descriptors it inherited, one "N target" line each, in <its own
// file name>.fds. On Windows, ARGV_ECHO_SET_EVENT names a handle value that
// it signals as an event: only an inherited event handle reaches the
// parent's event.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
// windows.h must come first.
#include <windows.h>

#include <shellapi.h>
#endif

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

long envNumber(const char* name) {
  std::string v = env(name);
  return v.empty() ? 0 : std::strtol(v.c_str(), nullptr, 10);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args;
#ifdef _WIN32
  // The C runtime's own argv is in the ANSI code page; read the UTF-16
  // command line the way every Windows program does.
  (void)argc;
  (void)argv;
  int n = 0;
  wchar_t** wargv = CommandLineToArgvW(GetCommandLineW(), &n);
  // WideCharToMultiByte puts U+FFFD in place of an unpaired surrogate,
  // where the standard library's path conversion would throw.
  for (int i = 0; i < n; ++i) {
    int len = WideCharToMultiByte(CP_UTF8, 0, wargv[i], -1, nullptr, 0, nullptr, nullptr);
    std::string u(len > 0 ? static_cast<std::size_t>(len) : 1, '\0');
    WideCharToMultiByte(CP_UTF8, 0, wargv[i], -1, u.data(), len, nullptr, nullptr);
    u.pop_back();
    args.push_back(u);
  }
  LocalFree(wargv);
#else
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
#endif
  std::string dir = env("ARGV_ECHO_DIR");
  if (!dir.empty() && !args.empty()) {
    std::filesystem::path self = std::filesystem::path(args[0]).filename();
    std::filesystem::path out = std::filesystem::path(dir) / (self.string() + ".args");
    std::filesystem::path tmp = out;
    tmp += ".tmp";
    {
      std::ofstream f(tmp, std::ios::binary);
      for (std::size_t i = 1; i < args.size(); ++i) f << args[i] << '\0';
    }
#ifndef _WIN32
    if (!env("ARGV_ECHO_FDS").empty()) {
      std::filesystem::path fds = std::filesystem::path(dir) / (self.string() + ".fds");
      std::string list;
      std::error_code ec;
      // Listed before any file of our own is opened; the listing's own
      // descriptor shows up as a directory and is left out.
      for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        auto target = std::filesystem::read_symlink(e.path(), ec);
        if (ec || target.string().rfind("/proc/", 0) == 0) continue;
        list += e.path().filename().string() + " " + target.string() + "\n";
      }
      std::filesystem::path fdsTmp = fds;
      fdsTmp += ".tmp";
      std::ofstream(fdsTmp, std::ios::binary) << list;
      std::filesystem::rename(fdsTmp, fds);
    }
#endif
    std::filesystem::rename(tmp, out);
  }
#ifdef _WIN32
  if (std::string v = env("ARGV_ECHO_SET_EVENT"); !v.empty()) {
    SetEvent(reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::stoull(v))));
  }
#endif
  std::fputs("out\n", stdout);
  std::fflush(stdout);
  std::fputs("err\n", stderr);
  std::fflush(stderr);
  std::fputs("out again\n", stdout);
  std::fflush(stdout);
  // ARGV_ECHO_BULK: that many more bytes on standard error, for a reader
  // that keeps only so much.
  for (long left = envNumber("ARGV_ECHO_BULK"); left > 0;) {
    const std::string chunk(static_cast<std::size_t>(left < 4096 ? left : 4096), 'x');
    std::fwrite(chunk.data(), 1, chunk.size(), stderr);
    left -= static_cast<long>(chunk.size());
  }
  std::fflush(stderr);
  long sleepMs = envNumber("ARGV_ECHO_SLEEP_MS");
  if (sleepMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs));
  return static_cast<int>(envNumber("ARGV_ECHO_EXIT"));
}
