#include "desktop/browser.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <system_error>
#include <thread>

#include "core/files.h"
#include "core/folders.h"
#include "core/text.h"
#include "desktop/app_paths.h"
#include "desktop/launch.h"
#include "desktop/process.h"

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

Window openWindow(const std::string& url, bool watch, const std::filesystem::path& browserLog) {
  Window w;
  std::string chrome = findChrome();
  auto child = chrome.empty() ? std::unexpected(std::string("no Chrome"))
                              : startProgramLogged(chrome, windowArgs(url, windowProfileDir()),
                                                   browserLog, kBrowserLogLimit);
  if (!child) {
    w.opened = openDefaultBrowser(url).has_value();
    return w;
  }
  w.opened = true;
  w.browserPid = child->pid();
  if (!watch) return w;
  WindowClosed closed = w.closed;
  closed.setProcessRunning(true);
  std::thread([closed, c = std::move(*child)]() mutable {
    auto started = std::chrono::steady_clock::now();
    c.wait();
    closed.setProcessRunning(false);
    if (std::chrono::steady_clock::now() - started > kWindowRule) closed.set();
  }).detach();
  return w;
}

std::expected<std::filesystem::path, std::string> writeWindowPage(
    const std::filesystem::path& folder, const std::string& keyedUrl) {
  // The address is Kelvorn's own (http://127.0.0.1:P/#k=hex): nothing in
  // it needs escaping in the page's text.
  const std::string page =
      "<!doctype html><meta charset=\"utf-8\"><title>Kelvorn</title>"
      "<meta name=\"color-scheme\" content=\"dark light\">"
      "<meta http-equiv=\"refresh\" content=\"0;url=" + keyedUrl + "\">"
      "<script>location.replace(\"" + keyedUrl + "\")</script>\n";
  static std::atomic<int> serial{0};
  std::filesystem::path path = folder / ("window-" + std::to_string(ownPid()) + "-" +
                                         std::to_string(serial++) + ".html");
  auto file = createExclusive(path, FileAccess::OwnerOnly);
  if (!file) {
    std::filesystem::remove(path);
    file = createExclusive(path, FileAccess::OwnerOnly);
  }
  if (!file) return std::unexpected("create " + pathToUtf8(path) + ": " + errorText(std::error_code(file.error(), std::generic_category())));
  if (!writeAll(*file, page, false) || !file->close())
    return std::unexpected("write " + pathToUtf8(path) + " failed");
  return path;
}

bool isWindowPage(const std::string& name) {
  return name.starts_with("window-") && name.ends_with(".html");
}

std::string fileUrl(const std::filesystem::path& path) {
  std::string p = pathToUtf8(path);
  std::replace(p.begin(), p.end(), '\\', '/');
  std::string out = p.starts_with("/") ? "file://" : "file:///";
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : p) {
    const bool plain = std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' ||
                       c == '/' || c == ':';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::expected<void, std::string> openInChrome(const std::string& url) {
  std::string chrome = findChrome();
  if (chrome.empty()) return openDefaultBrowser(url);
  auto child = startProgram(chrome, {url});
  if (!child) return std::unexpected(child.error());
  return {};
}

}  // namespace kelvorn
