#include "desktop/browser.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <thread>

#include "core/folders.h"
#include "core/text.h"
#include "desktop/app_paths.h"
#include "desktop/launch.h"

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif

namespace kelvorn {

WindowClosed::WindowClosed() : state_(std::make_shared<State>()) {}

void WindowClosed::set() {
  {
    std::lock_guard lock(state_->mu);
    state_->set = true;
  }
  state_->cv.notify_all();
}

bool WindowClosed::isSet() const {
  std::lock_guard lock(state_->mu);
  return state_->set;
}

bool WindowClosed::waitFor(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->mu);
  return state_->cv.wait_for(lock, timeout, [this] { return state_->set; });
}

bool WindowClosed::processRunning() const {
  std::lock_guard lock(state_->mu);
  return state_->running;
}

void WindowClosed::setProcessRunning(bool running) {
  std::lock_guard lock(state_->mu);
  state_->running = running;
}

std::vector<std::string> chromeCandidates() {
  std::vector<std::string> out;
#ifdef _WIN32
  // Chrome may live anywhere the user chose; where it says it lives comes
  // first.
  out = registeredProgramPaths("chrome.exe");
  for (const char* var : {"ProgramFiles", "ProgramFiles(x86)", "LOCALAPPDATA"}) {
    std::string base = getEnv(var);
    if (base.empty()) continue;
    std::string path =
        pathToUtf8(pathFromUtf8(base) / "Google" / "Chrome" / "Application" / "chrome.exe");
    if (std::find(out.begin(), out.end(), path) == out.end()) out.push_back(path);
  }
#else
  for (const char* name :
       {"google-chrome", "google-chrome-stable", "chromium", "chromium-browser"}) {
    std::string found = findOnPath(name);
    if (!found.empty()) out.push_back(found);
  }
#endif
  return out;
}

std::string findChrome() {
  for (const auto& candidate : chromeCandidates()) {
    std::error_code ec;
    // Any kind of entry counts, as long as the file system knows it.
    auto st = std::filesystem::status(pathFromUtf8(candidate), ec);
    if (!ec && std::filesystem::exists(st)) return candidate;
  }
  return {};
}

std::string windowProfileDir() {
  std::filesystem::path base = pathFromUtf8(getEnv("LOCALAPPDATA"));
  if (!base.is_absolute()) base = pathFromUtf8(localAppDataFolder());
#ifndef _WIN32
  if (base.empty() || !base.is_absolute()) {
    std::string xdg = getEnv("XDG_DATA_HOME");
    if (!xdg.empty() && xdg.front() == '/') {
      base = xdg;
    } else {
      std::string home = getEnv("HOME");
      if (home.empty() || home.front() != '/') {
        const passwd* pw = getpwuid(getuid());
        home = pw && pw->pw_dir ? pw->pw_dir : "/";
      }
      base = std::filesystem::path(home) / ".local" / "share";
    }
  }
#endif
  return pathToUtf8(base / "Kelvorn" / "window");
}

std::vector<std::string> windowArgs(const std::string& url, const std::string& profileDir) {
  return {
      "--app=" + url,   "--user-data-dir=" + profileDir, "--window-size=1500,940",
      "--no-first-run", "--no-default-browser-check",    "--disable-features=Translate",
  };
}

std::expected<void, std::string> openDefaultBrowser(const std::string& url) {
#ifdef _WIN32
  return shellOpen(url);
#else
  std::string xdgOpen = findOnPath("xdg-open");
  if (xdgOpen.empty())
    return std::unexpected(std::string("could not start \"xdg-open\": program not found"));
  auto child = startProgram(xdgOpen, {url});
  if (!child) return std::unexpected(child.error());
  return {};
#endif
}

WindowClosed openWindow(const std::string& url, bool watch) {
  WindowClosed closed;
  std::string chrome = findChrome();
  if (chrome.empty()) {
    (void)openDefaultBrowser(url);
    return closed;
  }
  auto child = startProgram(chrome, windowArgs(url, windowProfileDir()));
  if (!child) {
    (void)openDefaultBrowser(url);
    return closed;
  }
  if (!watch) return closed;
  closed.setProcessRunning(true);
  std::thread([closed, c = std::move(*child)]() mutable {
    auto started = std::chrono::steady_clock::now();
    c.wait();
    closed.setProcessRunning(false);
    if (std::chrono::steady_clock::now() - started > kWindowRule) closed.set();
  }).detach();
  return closed;
}

std::expected<void, std::string> openInChrome(const std::string& url) {
  std::string chrome = findChrome();
  if (chrome.empty()) return openDefaultBrowser(url);
  auto child = startProgram(chrome, {url});
  if (!child) return std::unexpected(child.error());
  return {};
}

}  // namespace kelvorn
