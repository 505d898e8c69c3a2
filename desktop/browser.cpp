#include "desktop/browser.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <thread>

#include "core/folders.h"
#include "core/text.h"
#include "desktop/app_paths.h"
#include "desktop/launch.h"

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
  if (!base.is_absolute()) base = pathFromUtf8(userDataFolder());
  return pathToUtf8(base / "Kelvorn" / "window");
}

std::vector<std::string> windowArgs(const std::string& url, const std::string& profileDir) {
  return {
      "--app=" + url,   "--user-data-dir=" + profileDir, "--window-size=1500,940",
      "--no-first-run", "--no-default-browser-check",    "--disable-features=Translate",
  };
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
