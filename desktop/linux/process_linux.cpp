// Holding a process on Linux: a pidfd refers to one process for as long as
// it is open, whatever happens to the number afterwards.
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <fstream>
#include <sstream>

#include "core/text.h"
#include "desktop/desktop_actions.h"
#include "desktop/process.h"
#include "sockets/start_time.h"

namespace kelvorn {
namespace {

// Straight system calls: glibc 2.36's <sys/pidfd.h> declares its wrappers
// without C linkage, so C++ cannot link against them.
int pidfdOpen(pid_t pid) {
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0u));
}

int pidfdSignal(int fd, int sig) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, fd, sig, nullptr, 0u));
}

// What was read by number belongs to the held process only if it is still
// running now, since until it has ended and been reaped its number cannot
// be given to another. (A refusal to signal it, EPERM, still says it runs.)
std::expected<void, std::string> stillRunning(int fd, std::int64_t pid) {
  if (pidfdSignal(fd, 0) != 0 && errno != EPERM)
    return std::unexpected(killOutcome(pid, ESRCH).error());
  return {};
}

}  // namespace

std::int64_t ownPid() {
  return ::getpid();
}

struct HeldProcess::Impl {
  std::int64_t pid = 0;
  int fd = -1;
  ~Impl() {
    if (fd >= 0) ::close(fd);
  }
};

HeldProcess::HeldProcess(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HeldProcess::HeldProcess(HeldProcess&&) noexcept = default;
HeldProcess& HeldProcess::operator=(HeldProcess&&) noexcept = default;
HeldProcess::~HeldProcess() = default;

std::int64_t HeldProcess::pid() const {
  return impl_->pid;
}

std::expected<HeldProcess, std::string> HeldProcess::open(std::int64_t pid) {
  // A pid_t is an int: a larger number must not wrap around to another
  // process.
  if (pid <= 0 || pid > INT_MAX) return std::unexpected(killOutcome(pid, ESRCH).error());
  int fd = pidfdOpen(static_cast<pid_t>(pid));
  if (fd < 0) return std::unexpected(killOutcome(pid, errno).error());
  auto impl = std::make_unique<Impl>();
  impl->pid = pid;
  impl->fd = fd;
  return HeldProcess(std::move(impl));
}

std::expected<ProcessImage, std::string> HeldProcess::image() const {
  std::string dir = "/proc/" + std::to_string(impl_->pid);
  ProcessImage img;
  char buf[4096];
  ssize_t n = ::readlink((dir + "/exe").c_str(), buf, sizeof buf);
  if (n > 0 && static_cast<std::size_t>(n) < sizeof buf)
    img.path = validUtf8(std::string_view(buf, static_cast<std::size_t>(n)));
  std::ifstream comm(dir + "/comm");
  std::getline(comm, img.name);
  img.name = validUtf8(img.name);
  if (auto running = stillRunning(impl_->fd, impl_->pid); !running)
    return std::unexpected(running.error());
  return img;
}

std::expected<std::uint64_t, std::string> HeldProcess::startTime() const {
  std::uint64_t started = processStartTime(static_cast<std::uint32_t>(impl_->pid));
  if (auto running = stillRunning(impl_->fd, impl_->pid); !running)
    return std::unexpected(running.error());
  return started;
}

bool HeldProcess::mayEnd() const {
  return pidfdSignal(impl_->fd, 0) == 0 || errno != EPERM;
}

std::expected<void, std::string> HeldProcess::end() {
  int err = pidfdSignal(impl_->fd, SIGKILL) == 0 ? 0 : errno;
  return killOutcome(impl_->pid, err);
}

}  // namespace kelvorn
