// The settings record: loading at start, saving after every change, and the
// /api/settings endpoint.

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "core/text.h"
#include "server/app.h"
#include "server/settings.h"
#include "server/body_fields.h"
#include "server/reply.h"

namespace kelvorn {
namespace {

constexpr const char* kFileName = "settings.json";

std::string osError(int err) {
  return std::error_code(err, std::generic_category()).message();
}

// A file handle that is closed on every path out of the save.
class OutFile {
 public:
  explicit OutFile(const std::filesystem::path& p) {
#ifdef _WIN32
    fd_ = _wopen(p.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
    fd_ = ::open(p.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
#endif
  }
  ~OutFile() {
    close();
  }
  OutFile(const OutFile&) = delete;
  OutFile& operator=(const OutFile&) = delete;

  bool ok() const {
    return fd_ >= 0;
  }

  // Writes everything and forces it to the disk; errno tells why not.
  bool writeAll(std::string_view data) {
    while (!data.empty()) {
#ifdef _WIN32
      int n = _write(fd_, data.data(), static_cast<unsigned>(data.size()));
#else
      ssize_t n = ::write(fd_, data.data(), data.size());
#endif
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      data.remove_prefix(static_cast<std::size_t>(n));
    }
#ifdef _WIN32
    return _commit(fd_) == 0;
#else
    return ::fsync(fd_) == 0;
#endif
  }

  bool close() {
    if (fd_ < 0) return true;
#ifdef _WIN32
    int r = _close(fd_);
#else
    int r = ::close(fd_);
#endif
    fd_ = -1;
    return r == 0;
  }

 private:
  int fd_ = -1;
};

std::string tempName() {
  std::random_device rd;
  char buf[32];
  std::snprintf(buf, sizeof buf, ".settings-%08x.tmp", static_cast<unsigned>(rd()));
  return buf;
}

}  // namespace

Json settingsJson(const Settings& s) {
  Settings copy = s;
  Json j = Json::object();
  for (const BodyField& f : settingsFields(copy))
    std::visit([&](const auto* value) { j[std::string(f.key)] = *value; }, f.target);
  return j;
}

void App::loadSettings() {
  set = Settings{};
  std::ifstream in(pathFromUtf8(dataDir) / kFileName, std::ios::binary);
  if (!in) return;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return;
  // Wrong-typed keys keep their defaults while the others apply; a file
  // that is not one JSON value (trailing junk included) applies nothing.
  if (!Json::accept(text.str())) return;
  Settings loaded;
  auto fields = settingsFields(loaded);
  DecodeResult r = decodeFields(text.str(), false, fields);
  if (r.kind != DecodeResult::Syntax) set = std::move(loaded);
}

std::expected<void, std::string> App::saveSettings() {
  // Written beside the old file and renamed over it, so a crash or a full
  // disk part-way through never leaves a truncated settings.json behind.
  std::filesystem::path dir = pathFromUtf8(dataDir);
  std::filesystem::path target = dir / kFileName;
  std::filesystem::path temp = dir / tempName();
  std::string where = pathToUtf8(target);
  std::string text = dumpJson(settingsJson(set), 2);

  OutFile out(temp);
  if (!out.ok()) return std::unexpected("open " + where + ": " + osError(errno));
  bool written = out.writeAll(text);
  int err = errno;
  if (!out.close() && written) {
    written = false;
    err = errno;
  }
  std::error_code ec;
  if (!written) {
    std::filesystem::remove(temp, ec);
    return std::unexpected("write " + where + ": " + osError(err));
  }
  std::filesystem::rename(temp, target, ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    return std::unexpected("rename " + where + ": " + ec.message());
  }
  return {};
}

void handleSettings(App& app, const Request& req, Response& res) {
  std::lock_guard lock(app.smu);
  if (req.method == "POST") {
    Settings next = Settings::zero();
    auto fields = settingsFields(next);
    if (auto r = readBody(req, fields); !r) return fail(res, r.error());
    if (next.RefreshSec != 0 && next.RefreshSec < 3) next.RefreshSec = 3;
    app.set = std::move(next);
    // The new record is in effect even when the file cannot be written.
    if (auto r = app.saveSettings(); !r) return fail(res, r.error());
  }
  writeJSON(res, settingsJson(app.set));
}

}  // namespace kelvorn
