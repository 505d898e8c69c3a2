#include "sockets/linux/socket_owners.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <string>
#include <string_view>

#include "core/linux/fd.h"

namespace kelvorn {
namespace {

template <typename T>
bool decimal(std::string_view s, T& out) {
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size() && !s.empty();
}

// Calls fn(name) for each entry of an open /proc directory but "." and
// "..", until fn returns false. getdents64 fills a buffer on the stack:
// opendir would also stat and allocate for every one of the directories
// that an owner search opens, one per process.
template <typename Fn>
void forEachEntry(int dir, Fn&& fn) {
  alignas(dirent64) char buf[32 * 1024];
  for (;;) {
    const ssize_t n = getdents64(dir, buf, sizeof buf);
    if (n <= 0) return;
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const dirent64*>(buf + at);
      at += e->d_reclen;
      if (e->d_name[0] == '.') continue;
      if (!fn(e->d_name)) return;
    }
    // /proc fills the buffer until its listing ends: a reply that left
    // room for another entry of the longest name was the last one, and the
    // empty reply that would confirm it is one system call per process.
    if (sizeof buf - static_cast<std::size_t>(n) >= sizeof(dirent64)) return;
  }
}

}  // namespace

void SocketOwners::want(std::uint64_t inode) {
  if (inode != 0) owners_.push_back({inode});
}

void SocketOwners::find() {
  std::sort(owners_.begin(), owners_.end(),
            [](const Owner& a, const Owner& b) { return a.inode < b.inode; });
  owners_.erase(std::unique(owners_.begin(), owners_.end(),
                            [](const Owner& a, const Owner& b) { return a.inode == b.inode; }),
                owners_.end());
  static constexpr std::string_view kPrefix = "socket:[";
  std::size_t left = owners_.size();
  if (left == 0) return;
  UniqueFd proc(::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!proc) return;
  forEachEntry(proc.get(), [&](const char* name) {
    std::uint32_t pid = 0;
    if (!decimal(std::string_view(name), pid)) return true;
    UniqueFd fds(
        ::openat(proc.get(), (std::string(name) + "/fd").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fds) return true;
    char target[64];
    forEachEntry(fds.get(), [&](const char* fd) {
      const ssize_t n = readlinkat(fds.get(), fd, target, sizeof target - 1);
      // Whether a process's descriptors may be read is decided for the
      // process as a whole: one refusal answers for all of them.
      if (n < 0 && errno == EACCES) return false;
      if (n <= static_cast<ssize_t>(kPrefix.size()) + 1) return true;
      std::string_view t(target, static_cast<std::size_t>(n));
      if (!t.starts_with(kPrefix) || t.back() != ']') return true;
      std::uint64_t inode = 0;
      if (!decimal(t.substr(kPrefix.size(), t.size() - kPrefix.size() - 1), inode)) return true;
      auto it = std::lower_bound(owners_.begin(), owners_.end(), inode,
                                 [](const Owner& o, std::uint64_t i) { return o.inode < i; });
      if (it != owners_.end() && it->inode == inode && it->pid == 0) {
        it->pid = pid;
        --left;
      }
      return left > 0;
    });
    return left > 0;
  });
}

std::uint32_t SocketOwners::of(std::uint64_t inode) const {
  auto it = std::lower_bound(owners_.begin(), owners_.end(), inode,
                             [](const Owner& o, std::uint64_t i) { return o.inode < i; });
  return it != owners_.end() && it->inode == inode ? it->pid : 0;
}

}  // namespace kelvorn
