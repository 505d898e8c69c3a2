#include "app/instance.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "core/json.h"
#include "core/text.h"
#include "desktop/browser.h"
#include "probe/finish_by.h"
#include "server/loopback_client.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <share.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#endif

namespace kelvorn {
namespace {

namespace fs = std::filesystem;

fs::path instancePath(const std::string& dataDir, int port) {
  return pathFromUtf8(dataDir) / instanceFileName(port);
}

// Creates path for writing, failing when it exists; the mode (Linux) is in
// force from the first moment.
int createNew(const fs::path& path) {
#ifdef _WIN32
  int fd = -1;
  if (_wsopen_s(&fd, path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _SH_DENYRW,
                _S_IREAD | _S_IWRITE) != 0)
    return -1;
  return fd;
#else
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
#endif
}

bool writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
#ifdef _WIN32
    int n = _write(fd, text.data() + done, static_cast<unsigned>(text.size() - done));
#else
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
#endif
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

void closeFd(int fd) {
#ifdef _WIN32
  _close(fd);
#else
  ::close(fd);
#endif
}

#ifndef _WIN32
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
#endif

}  // namespace

std::string instanceFileName(int port) {
  return "instance-" + std::to_string(port) + ".json";
}

std::string instanceText(const Instance& inst) {
  Json j = Json::object();
  j["pid"] = inst.pid;
  j["port"] = inst.port;
  j["key"] = inst.key;
  return dumpJson(j);
}

std::expected<void, std::string> writeInstanceFile(const std::string& dataDir,
                                                   const Instance& inst) {
  fs::path target = instancePath(dataDir, inst.port);
  fs::path tmp = target;
  tmp += "." + std::to_string(currentPid()) + ".tmp";
  int fd = createNew(tmp);
  if (fd < 0 && errno == EEXIST) {
    // Left behind by an earlier process that had this ID.
    std::error_code ec;
    fs::remove(tmp, ec);
    fd = createNew(tmp);
  }
  if (fd < 0) return std::unexpected("create " + pathToUtf8(tmp) + ": " + std::strerror(errno));
  bool ok = writeAll(fd, instanceText(inst));
  closeFd(fd);
  std::error_code ec;
  if (ok) fs::rename(tmp, target, ec);
  if (!ok || ec) {
    std::string why = ok ? ec.message() : "write failed";
    fs::remove(tmp, ec);
    return std::unexpected("write " + pathToUtf8(target) + ": " + why);
  }
  return {};
}

std::optional<Instance> readInstanceFile(const std::string& dataDir, int port) {
  std::ifstream in(instancePath(dataDir, port), std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream ss;
  ss << in.rdbuf();
  Json j = Json::parse(ss.str(), nullptr, false);
  if (!j.is_object()) return std::nullopt;
  auto pid = j.find("pid");
  auto p = j.find("port");
  auto key = j.find("key");
  if (pid == j.end() || !pid->is_number_integer() || p == j.end() || !p->is_number_integer() ||
      key == j.end() || !key->is_string())
    return std::nullopt;
  Instance inst{pid->get<std::int64_t>(), p->get<int>(), key->get<std::string>()};
  if (inst.port != port) return std::nullopt;
  return inst;
}

void removeInstanceFile(const std::string& dataDir, int port, std::int64_t pid) {
  auto inst = readInstanceFile(dataDir, port);
  if (!inst || inst->pid != pid) return;
  std::error_code ec;
  fs::remove(instancePath(dataDir, port), ec);
}

void removeInstanceFileOnSignals(const std::string& dataDir, const std::string& text, int port) {
#ifdef _WIN32
  (void)dataDir;
  (void)text;
  (void)port;
#else
  std::string path = pathToUtf8(instancePath(dataDir, port));
  if (path.size() >= sizeof gPath || text.size() >= sizeof gText) return;
  std::memcpy(gPath, path.c_str(), path.size() + 1);
  std::memcpy(gText, text.data(), text.size());
  gTextLen = text.size();
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::signal(sig, onEndSignal);
#endif
}

std::string windowAddress(int port, const std::string& key) {
  return "http://127.0.0.1:" + std::to_string(port) + "/#k=" + key;
}

bool answersWithKey(int port, const std::string& key, std::chrono::milliseconds limit) {
  // The client has no time-outs of its own: a listener that accepts and
  // then says nothing is left to its helper thread.
  auto status = finishBy<int>(std::chrono::steady_clock::now() + limit, [port, key] {
    auto client = LoopbackClient::connect(port);
    if (!client) return 0;
    auto res =
        (*client)->request("GET", "/api/ping",
                           {{"Host", "127.0.0.1:" + std::to_string(port)}, {"X-Kelvorn-Key", key}});
    return res ? res->status : 0;
  });
  return status && *status == 200;
}

int joinRunningCopy(const std::string& dataDir, int port) {
  constexpr std::chrono::seconds kPingLimit{2};
  auto inst = readInstanceFile(dataDir, port);
  if (inst && answersWithKey(port, inst->key, kPingLimit)) {
    openWindow(windowAddress(port, inst->key), false);
    return 0;
  }
  reportPortInUse(port);
  return 1;
}

std::int64_t currentPid() {
#ifdef _WIN32
  return _getpid();
#else
  return ::getpid();
#endif
}

}  // namespace kelvorn
