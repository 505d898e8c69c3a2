// The application window and links: Google Chrome in app mode when it is
// installed, the system's default browser otherwise.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kelvorn {

// Set once, when the user has closed the application window; waiters wake at
// once. Copies share one state.
class WindowClosed {
 public:
  WindowClosed();
  void set();
  bool isSet() const;
  // Waits until the signal is set or the time is up; true when set.
  bool waitFor(std::chrono::milliseconds timeout) const;
  // Whether the window's Chrome process, started and watched by openWindow,
  // is still running (false when none was started or it has ended).
  bool processRunning() const;
  void setProcessRunning(bool running);

 private:
  struct State {
    mutable std::mutex mu;
    mutable std::condition_variable cv;
    bool set = false;
    bool running = false;
  };
  std::shared_ptr<State> state_;
};

// A watched Chrome process must have run longer than this for its end to
// mean that the user closed the window: a Chrome that only handed the
// address to an already running Chrome ends within moments.
inline constexpr std::chrono::seconds kWindowRule{8};

// Where Chrome may be installed, in the order they are tried. Windows: the
// locations Chrome's installer recorded under App Paths (per user, then per
// machine; desktop/app_paths.h), then ProgramFiles, ProgramFiles(x86) and
// LOCALAPPDATA, each joined with Google\Chrome\Application\chrome.exe
// (empty variables skipped), each location once. Linux: google-chrome,
// google-chrome-stable, chromium and chromium-browser on PATH.
std::vector<std::string> chromeCandidates();

// The first candidate that exists, or empty text.
std::string findChrome();

// LOCALAPPDATA\Kelvorn\window. When LOCALAPPDATA is not a full path, the
// Local AppData folder that Windows knows stands in, on Linux the XDG data
// folder (XDG_DATA_HOME, else ~/.local/share), so the profile is never a
// relative path that would depend on the working folder.
std::string windowProfileDir();

// The six Chrome arguments of the application window.
std::vector<std::string> windowArgs(const std::string& url, const std::string& profileDir);

// What opening the window did.
struct Window {
  // With watch, set when the window's Chrome ends after running longer
  // than kWindowRule.
  WindowClosed closed;
  // The Chrome process started for the window; 0 when the default browser
  // took the page instead, or nothing did.
  std::int64_t browserPid = 0;
  // Whether any browser could be started at all.
  bool opened = false;
};

// Opens url as the application window, never blocking: Chrome in app mode,
// else the default browser. Chrome's output (and that of its helpers) goes
// to browserLog, emptied first and cut at kBrowserLogLimit, never to this
// program's own streams.
Window openWindow(const std::string& url, bool watch, const std::filesystem::path& browserLog);

inline constexpr std::size_t kBrowserLogLimit = std::size_t{1} << 20;

// The page that sends the window to the keyed address, so that the key
// never appears in a command line another account can read: written into
// folder as window-<this process's ID>-<n>.html, the user's alone (0600; on
// Windows the data folder's list). Returns its path.
std::expected<std::filesystem::path, std::string> writeWindowPage(
    const std::filesystem::path& folder, const std::string& keyedUrl);

// Whether name is one of the pages writeWindowPage writes.
bool isWindowPage(const std::string& name);

// The file: address of a full path, each byte outside the unreserved set
// and "/" percent-encoded (Windows: file:///C:/...).
std::string fileUrl(const std::filesystem::path& path);

// Opens a link in the user's normal Chrome (or the default browser when
// Chrome is absent); the error is that of starting the program.
std::expected<void, std::string> openInChrome(const std::string& url);

// Hands url to the system's default browser (on Windows through
// ShellExecuteExW, as the shell opens a link; xdg-open on Linux).
std::expected<void, std::string> openDefaultBrowser(const std::string& url);

// Platform side: where a user's programs keep their data when no Local
// AppData folder is known. Linux: XDG_DATA_HOME when it is a full path,
// else .local/share in the home folder (core/folders.h), else /.local/share;
// Windows: empty (the Local AppData folder is always known there).
std::string userDataFolder();

}  // namespace kelvorn
