// Child processes on Linux: posix_spawn with an argument vector, never a
// shell, and no descriptor beyond the standard three.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#include "core/files.h"
#include "core/linux/fd.h"
#include "core/text.h"
#include "desktop/launch.h"

extern char** environ;

namespace kelvorn {

struct Child::Impl {
  pid_t pid = -1;
  bool waited = false;
};

Child::Child(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Child::Child(Child&&) noexcept = default;
Child& Child::operator=(Child&&) noexcept = default;

Child::~Child() {
  if (!impl_ || impl_->waited || impl_->pid <= 0) return;
  // The child runs on by itself; someone still has to collect its exit
  // status, or it would stay in the process table as a zombie.
  pid_t pid = impl_->pid;
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

std::int64_t Child::pid() const {
  return impl_ ? impl_->pid : -1;
}

int Child::wait() {
  if (!impl_ || impl_->pid <= 0) return -1;
  if (impl_->waited) return -1;
  int status = 0;
  pid_t r;
  do {
    r = waitpid(impl_->pid, &status, 0);
  } while (r < 0 && errno == EINTR);
  impl_->waited = true;
  if (r < 0) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

namespace {

// Owns the spawn attribute objects so every path out releases them.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

std::string startError(const std::string& program, int err) {
  if (err == ENOENT) return "could not start " + quote(program) + ": program not found";
  return "could not start " + quote(program) + ": " + std::strerror(err);
}

std::expected<pid_t, std::string> spawn(const std::string& program,
                                        const std::vector<std::string>& args, SpawnSetup& setup) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // Only standard input, output and error reach the child. Kelvorn opens
  // its own files close-on-exec, but the server's sockets (Asio's socket
  // and accept) and those of libraries are not: a browser that outlived
  // Kelvorn would keep its port bound.
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
  pid_t pid = -1;
  int err = posix_spawnp(&pid, program.c_str(), &setup.actions, &setup.attr, argv.data(), environ);
  if (err != 0) return std::unexpected(startError(program, err));
  return pid;
}

}  // namespace

std::expected<Child, std::string> startProgram(const std::string& program,
                                               const std::vector<std::string>& args) {
  SpawnSetup setup;
  // A session of its own: a Ctrl+C meant for Kelvorn in a terminal does not
  // close the browser or the file manager, which outlive Kelvorn anyway.
  posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSID);
  auto pid = spawn(program, args, setup);
  if (!pid) return std::unexpected(pid.error());
  auto impl = std::make_unique<Child::Impl>();
  impl->pid = *pid;
  return Child(std::move(impl));
}

std::expected<Child, std::string> startProgramLogged(const std::string& program,
                                                     const std::vector<std::string>& args,
                                                     const std::filesystem::path& log,
                                                     std::size_t limit) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0)
    return std::unexpected(std::string("could not create a pipe: ") + std::strerror(errno));
  UniqueFd readEnd(fds[0]);
  UniqueFd writeEnd(fds[1]);
  SpawnSetup setup;
  posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSID);
  posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&setup.actions, writeEnd.get(), 1);
  posix_spawn_file_actions_adddup2(&setup.actions, writeEnd.get(), 2);
  auto pid = spawn(program, args, setup);
  if (!pid) return std::unexpected(pid.error());
  writeEnd.reset();
  // The log is emptied before this returns, so what it holds afterwards is
  // this start's alone. The output is read for as long as anything holds
  // the pipe's other end (the program and what it started), so none of
  // them ever blocks on it.
  auto opened = std::make_shared<decltype(createOrTruncate(log, Links::Refuse))>(
      createOrTruncate(log, Links::Refuse));
  std::thread([fd = readEnd.release(), opened, limit] {
    UniqueFd in(fd);
    auto& out = *opened;
    std::size_t kept = 0;
    char buf[8192];
    for (;;) {
      ssize_t n = ::read(in.get(), buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      const std::size_t take = std::min(static_cast<std::size_t>(n), limit - kept);
      if (out && take > 0) {
        std::fwrite(buf, 1, take, out->get());
        std::fflush(out->get());
        kept += take;
      }
    }
  }).detach();
  auto impl = std::make_unique<Child::Impl>();
  impl->pid = *pid;
  return Child(std::move(impl));
}

std::expected<RunResult, std::string> runCaptured(const std::string& program,
                                                  const std::vector<std::string>& args) {
  int fds[2];
  // Close-on-exec, so a child started at the same time by another thread
  // never inherits our pipe and keeps it open.
  if (pipe2(fds, O_CLOEXEC) != 0) {
    return std::unexpected(std::string("could not create a pipe: ") + std::strerror(errno));
  }
  UniqueFd readEnd(fds[0]);
  UniqueFd writeEnd(fds[1]);
  SpawnSetup setup;
  posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&setup.actions, writeEnd.get(), 1);
  posix_spawn_file_actions_adddup2(&setup.actions, writeEnd.get(), 2);
  auto pid = spawn(program, args, setup);
  if (!pid) return std::unexpected(pid.error());
  auto impl = std::make_unique<Child::Impl>();
  impl->pid = *pid;
  Child child(std::move(impl));
  writeEnd.reset();

  RunResult result;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(readEnd.get(), buf, sizeof buf);
    if (n > 0) {
      result.output.append(buf, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  result.exitCode = child.wait();
  return result;
}

std::string findOnPath(std::string_view name) {
  if (name.empty()) return {};
  std::string path = getEnv("PATH");
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t end = path.find(':', pos);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(pos, end - pos);
    // An empty entry means the working folder; a program found there is
    // never what the user meant to run.
    if (!dir.empty() && dir.front() == '/') {
      std::string candidate = dir + "/" + std::string(name);
      struct stat st {};
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
          ::access(candidate.c_str(), X_OK) == 0) {
        return candidate;
      }
    }
    pos = end + 1;
  }
  return {};
}

std::string systemProgram(std::string_view name) {
  return findOnPath(name);
}
std::string windowsFolderProgram(std::string_view name) {
  return findOnPath(name);
}

}  // namespace kelvorn
