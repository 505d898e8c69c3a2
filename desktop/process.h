// A process held open while Kelvorn acts on it: a handle on Windows, a
// pidfd on Linux. While it is held, its process ID cannot pass to a new
// process, so what was checked through it is what gets ended.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

namespace kelvorn {

// What identifies a process's program: its image path, and its name (the
// executable's file name on Windows, the kernel's short name on Linux),
// read the way the scan reads them.
struct ProcessImage {
  std::string path;  // empty when unknown
  std::string name;
};

// This program's own process ID.
std::int64_t ownPid();

class HeldProcess {
 public:
  struct Impl;
  explicit HeldProcess(std::unique_ptr<Impl> impl);
  HeldProcess(HeldProcess&&) noexcept;
  HeldProcess& operator=(HeldProcess&&) noexcept;
  ~HeldProcess();

  // Opens the running process with the ID. The error is the text the page
  // shows (no such process, or access denied).
  static std::expected<HeldProcess, std::string> open(std::int64_t pid);

  std::int64_t pid() const;

  // The program the held process runs now; an error when it has ended.
  std::expected<ProcessImage, std::string> image() const;

  // When the held process started, as processStartTime reads it
  // (sockets/start_time.h); 0 when it cannot be read, an error when it has
  // ended.
  std::expected<std::uint64_t, std::string> startTime() const;

  // Whether this account may end the held process: Windows does not refuse
  // opening it for PROCESS_TERMINATE, Linux does not refuse signalling it.
  bool mayEnd() const;

  // Ends the held process by force (not its children) while it is held:
  // Windows runs taskkill /PID n /F from the system folder, hidden (and
  // asks mayEnd when that fails, since taskkill's words follow the display
  // language); Linux sends SIGKILL through the pidfd. The error is the
  // page's text.
  std::expected<void, std::string> end();

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace kelvorn
