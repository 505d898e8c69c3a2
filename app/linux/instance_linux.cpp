#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "app/instance.h"
#include "core/text.h"

namespace kelvorn {
namespace {

// What the signal handler needs, prepared before any signal can arrive.
char gPath[4096];
char gText[256];
std::size_t gTextLen = 0;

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
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

}  // namespace

void removeInstanceFileOnSignals(const std::string& dataDir, const std::string& text, int port) {
  std::string path = pathToUtf8(pathFromUtf8(dataDir) / instanceFileName(port));
  if (path.size() >= sizeof gPath || text.size() >= sizeof gText) return;
  std::memcpy(gPath, path.c_str(), path.size() + 1);
  std::memcpy(gText, text.data(), text.size());
  gTextLen = text.size();
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::signal(sig, onEndSignal);
}

std::int64_t currentPid() {
  return ::getpid();
}

}  // namespace kelvorn
