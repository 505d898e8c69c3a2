#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "app/instance.h"
#include "core/text.h"

namespace kelvorn {
namespace {

// What the signal handler needs, prepared before any signal can arrive.
char gPath[4096];
char gText[256];
std::size_t gTextLen = 0;
// The pipe that hands a signal to the thread that runs the last words; -1
// when there are none to run.
int gLastWordsPipe = -1;
volatile std::sig_atomic_t gEnding = 0;

void onEndSignal(int sig) {
  // Only async-signal-safe calls from here on.
  int fd = ::open(gPath, O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    char buf[256];
    ssize_t n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    if (n == static_cast<ssize_t>(gTextLen) && std::memcmp(buf, gText, gTextLen) == 0)
      ::unlink(gPath);
  }
  if (gLastWordsPipe >= 0 && !gEnding) {
    gEnding = 1;
    const unsigned char which = static_cast<unsigned char>(sig);
    if (::write(gLastWordsPipe, &which, 1) == 1) return;
  }
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// Where a link in /proc points; empty when it cannot be read (a process
// of another account, one that has ended). A program file replaced while
// it ran (an upgrade) reads with " (deleted)" after its path.
std::string procLink(const std::string& path) {
  char buf[4096];
  ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
  if (n <= 0 || n == static_cast<ssize_t>(sizeof buf)) return {};
  std::string target(buf, static_cast<std::size_t>(n));
  constexpr std::string_view kDeleted = " (deleted)";
  if (target.ends_with(kDeleted)) target.resize(target.size() - kDeleted.size());
  return target;
}

}  // namespace

bool runsThisProgram(std::int64_t pid) {
  if (pid <= 0 || pid > 0x7fffffff) return false;
  const std::string dir = "/proc/" + std::to_string(pid);
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 || st.st_uid != ::geteuid()) return false;
  const std::string image = procLink(dir + "/exe");
  return !image.empty() && image == procLink("/proc/self/exe");
}

bool unknownSocketOwnerPasses() {
  return false;
}

void removeInstanceFileOnSignals(const std::string& dataDir, const std::string& text, int port,
                                 std::function<void()> lastWords) {
  std::string path = pathToUtf8(pathFromUtf8(dataDir) / instanceFileName(port));
  if (path.size() >= sizeof gPath || text.size() >= sizeof gText) return;
  std::memcpy(gPath, path.c_str(), path.size() + 1);
  std::memcpy(gText, text.data(), text.size());
  gTextLen = text.size();
  int ends[2];
  if (lastWords && ::pipe2(ends, O_CLOEXEC) == 0) {
    gLastWordsPipe = ends[1];
    std::thread([readEnd = ends[0], lastWords = std::move(lastWords)] {
      unsigned char sig = 0;
      ssize_t n;
      do {
        n = ::read(readEnd, &sig, 1);
      } while (n < 0 && errno == EINTR);
      if (n != 1) return;
      lastWords();
      ::signal(sig, SIG_DFL);
      ::raise(sig);
    }).detach();
  }
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::signal(sig, onEndSignal);
}

std::int64_t currentPid() {
  return ::getpid();
}

}  // namespace kelvorn
