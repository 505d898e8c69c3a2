// Linux tells a process's command line, systemd unit, working folder and
// parent through /proc/PID, and the established connections through
// sockets/linux/established.h.
#include <unistd.h>

#include "core/linux/proc_file.h"
#include "core/text.h"
#include "sockets/details.h"
#include "sockets/linux/established.h"
#include "sockets/records.h"
#include "sockets/start_time.h"

namespace kelvorn {
namespace {

// A shown command line is at most a thousand bytes; this much of the list
// is plenty to build it.
constexpr std::size_t kArgumentBytes = 64 * 1024;

class LinuxDetails final : public DetailSource {
 public:
  std::string commandLine(std::uint32_t pid) override {
    // An unreadable list (the process ended) is an empty one.
    return joinArguments(
        readProcFile("/proc/" + std::to_string(pid) + "/cmdline", kArgumentBytes).value_or(""));
  }

  ServiceNames services(std::span<const std::uint32_t> pids) override {
    ServiceNames out;
    for (std::uint32_t pid : pids) {
      std::string unit = systemdUnit(
          readProcFile("/proc/" + std::to_string(pid) + "/cgroup", 64 * 1024).value_or(""));
      if (!unit.empty()) out.emplace(pid, std::move(unit));
    }
    return out;
  }

  std::string workingFolder(std::uint32_t pid) override {
    return readLink("/proc/" + std::to_string(pid) + "/cwd");
  }

  // The kernel lets only the process's own account (or root) follow the
  // link, and reading it touches no memory of the process.
  bool mayReadWorkingFolder(std::uint32_t, bool) override { return true; }
  std::optional<std::uint32_t> account(std::uint32_t pid) override {
    return effectiveUid(
        readProcFile("/proc/" + std::to_string(pid) + "/status", 16 * 1024).value_or(""));
  }

  Parents parents(std::span<const std::uint32_t> pids) override {
    Parents out;
    for (std::uint32_t pid : pids) {
      // The line is a few hundred bytes; the name in it is at most 64.
      const auto ppid =
          statParent(readProcFile("/proc/" + std::to_string(pid) + "/stat", 4096).value_or(""));
      if (!ppid || *ppid == 0) continue;
      // Named as discovery names a row's owner: the file name of its image,
      // else its name in the process list.
      const std::string dir = "/proc/" + std::to_string(*ppid);
      std::string program = baseName(readLink(dir + "/exe"));
      if (program.empty()) {
        program = readProcFile(dir + "/comm").value_or("");
        if (!program.empty() && program.back() == '\n') program.pop_back();
      }
      // A parent that ended between the two reads has no name: no parent.
      if (!program.empty()) out.emplace(pid, ParentProcess{*ppid, std::move(program)});
    }
    return out;
  }

  std::expected<std::vector<EstablishedConnection>, std::string> connections() override {
    auto established = establishedTcp();
    if (!established) return std::unexpected(std::move(established.error()));
    std::vector<EstablishedConnection> out;
    out.reserve(established->size());
    for (const EstablishedSocket& e : *established) out.push_back(e.conn);
    return out;
  }

 private:
  // Where a /proc link leads; empty when it cannot be read (another user's
  // process without the right to look, or one that ended).
  static std::string readLink(const std::string& path) {
    char buf[4096];
    const ssize_t n = readlink(path.c_str(), buf, sizeof buf);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buf) return {};
    return std::string(buf, static_cast<std::size_t>(n));
  }
};

}  // namespace

std::unique_ptr<DetailSource> systemDetails() {
  return std::make_unique<LinuxDetails>();
}

}  // namespace kelvorn
