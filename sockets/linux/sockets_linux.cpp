// Linux supplies the socket lists through sock_diag netlink, or /proc/net
// where that does not answer, and the owners through each process's
// descriptor links (/proc/PID/fd/N -> "socket:[INODE]").
#include <dirent.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <unordered_map>

#include "core/linux/fd.h"
#include "core/linux/proc_file.h"
#include "core/text.h"
#include "sockets/discovery.h"
#include "sockets/linux/proc_net.h"
#include "sockets/linux/sock_diag.h"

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

class LinuxSockets final : public SocketSource {
 public:
  std::expected<std::vector<SocketRecord>, std::string> sockets(Protocol proto,
                                                                Family family) override {
    const bool v6 = family == Family::IPv6;
    const Table& t = tables()[(proto == Protocol::TCP ? 0 : 2) + (v6 ? 1 : 0)];
    if (!t.readable) return std::unexpected("cannot read /proc/net/" + std::string(t.file));
    std::vector<SocketRecord> out(t.sockets.size());
    for (std::size_t i = 0; i < t.sockets.size(); ++i) {
      const ProcSocket& s = t.sockets[i];
      SocketRecord& r = out[i];
      r.proto = proto;
      r.family = family;
      std::memcpy(r.addr, s.addr, sizeof r.addr);
      r.port = s.port;
      r.pid = ownerOf(s.inode);
      if (v6 && isLinkLocal(s.addr)) r.scope = interfaceOf(s.addr);
    }
    return out;
  }

  std::string processName(std::uint32_t pid) override {
    std::string comm = readProcFile("/proc/" + std::to_string(pid) + "/comm").value_or("");
    if (!comm.empty() && comm.back() == '\n') comm.pop_back();
    return validUtf8(comm);
  }

  std::string processPath(std::uint32_t pid) override {
    char buf[4096];
    std::string link = "/proc/" + std::to_string(pid) + "/exe";
    ssize_t n = readlink(link.c_str(), buf, sizeof buf);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buf) return {};
    return validUtf8(std::string_view(buf, static_cast<std::size_t>(n)));
  }

 private:
  struct Table {
    const char* file = "";
    bool readable = false;
    std::vector<ProcSocket> sockets;
  };

  // All four lists are read once, on first use, so that the owner search
  // below knows every inode it has to find and can stop early.
  const std::vector<Table>& tables() {
    if (!tables_.empty()) return tables_;
    const char* files[] = {"tcp", "tcp6", "udp", "udp6"};
    for (int i = 0; i < 4; ++i) {
      Table t;
      t.file = files[i];
      const bool tcp = i < 2;
      const bool v6 = i % 2 == 1;
      // The TCP lists hold every connection; only listeners count.
      auto sockets = diagSockets(tcp ? IPPROTO_TCP : IPPROTO_UDP, v6 ? AF_INET6 : AF_INET,
                                 tcp ? 1u << kTcpListen : ~0u);
      if (!sockets) {
        if (auto text = readProcFile(std::string("/proc/net/") + files[i])) {
          sockets = parseProcNet(*text, v6);
        }
      }
      t.readable = sockets.has_value();
      if (t.readable) {
        t.sockets = std::move(*sockets);
        if (tcp)
          std::erase_if(t.sockets, [](const ProcSocket& s) { return s.state != kTcpListen; });
        for (const ProcSocket& s : t.sockets) {
          if (s.inode != 0) owners_.push_back({s.inode});
        }
      }
      tables_.push_back(std::move(t));
    }
    std::sort(owners_.begin(), owners_.end(), byInode);
    owners_.erase(std::unique(owners_.begin(), owners_.end(),
                              [](const Owner& a, const Owner& b) { return a.inode == b.inode; }),
                  owners_.end());
    findOwners();
    return tables_;
  }

  // Walks /proc/*/fd until every wanted socket inode has an owner. Sockets
  // of processes we may not look into keep no owner (process ID 0). When
  // several processes share a socket, the lowest process ID, met first,
  // owns it.
  void findOwners() {
    static constexpr std::string_view kPrefix = "socket:[";
    std::size_t left = owners_.size();
    if (left == 0) return;
    UniqueFd proc(::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!proc) return;
    forEachEntry(proc.get(), [&](const char* name) {
      std::uint32_t pid = 0;
      if (!decimal(std::string_view(name), pid)) return true;
      UniqueFd fds(::openat(proc.get(), (std::string(name) + "/fd").c_str(),
                            O_RDONLY | O_DIRECTORY | O_CLOEXEC));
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
        auto it = std::lower_bound(owners_.begin(), owners_.end(), Owner{inode}, byInode);
        if (it != owners_.end() && it->inode == inode && it->pid == 0) {
          it->pid = pid;
          --left;
        }
        return left > 0;
      });
      return left > 0;
    });
  }

  // The owner found for a socket inode; 0 when none was.
  std::uint32_t ownerOf(std::uint64_t inode) const {
    auto it = std::lower_bound(owners_.begin(), owners_.end(), Owner{inode}, byInode);
    return it != owners_.end() && it->inode == inode ? it->pid : 0;
  }

  // The interface that holds a link-local address: its zone for dialling.
  // Read once, and only when such a listener exists.
  std::uint32_t interfaceOf(const std::uint8_t* addr) {
    if (!linkLocal_) {
      linkLocal_.emplace();
      ifaddrs* list = nullptr;
      if (getifaddrs(&list) == 0) {
        for (const ifaddrs* i = list; i; i = i->ifa_next) {
          if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET6) continue;
          const auto* a = reinterpret_cast<const sockaddr_in6*>(i->ifa_addr);
          std::string key(reinterpret_cast<const char*>(a->sin6_addr.s6_addr), 16);
          linkLocal_->emplace(std::move(key), a->sin6_scope_id);
        }
        freeifaddrs(list);
      }
    }
    auto it = linkLocal_->find(std::string(reinterpret_cast<const char*>(addr), 16));
    return it == linkLocal_->end() ? 0 : it->second;
  }

  // Every listening socket's inode, sorted, with its owner once found
  // (process ID 0 until then).
  struct Owner {
    std::uint64_t inode = 0;
    std::uint32_t pid = 0;
  };
  static bool byInode(const Owner& a, const Owner& b) { return a.inode < b.inode; }

  std::vector<Table> tables_;
  std::vector<Owner> owners_;
  std::optional<std::unordered_map<std::string, std::uint32_t>> linkLocal_;
};

}  // namespace

std::unique_ptr<SocketSource> systemSockets() {
  return std::make_unique<LinuxSockets>();
}

}  // namespace kelvorn
