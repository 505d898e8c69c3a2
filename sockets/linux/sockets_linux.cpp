// Linux supplies the socket lists through sock_diag netlink, or /proc/net
// where that does not answer, and the owners through each process's
// descriptor links (/proc/PID/fd/N -> "socket:[INODE]").
#include <dirent.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <unordered_set>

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

// Calls fn(pid) for every process directory in /proc.
template <typename Fn>
void forEachPid(Fn&& fn) {
  DIR* proc = opendir("/proc");
  if (!proc) return;
  while (dirent* e = readdir(proc)) {
    std::uint32_t pid = 0;
    if (decimal(std::string_view(e->d_name), pid) && !fn(pid)) break;
  }
  closedir(proc);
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
      if (auto owner = owners_.find(s.inode); owner != owners_.end()) r.pid = owner->second;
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
    std::unordered_set<std::uint64_t> wanted;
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
        for (const ProcSocket& s : *sockets) {
          if (tcp && s.state != kTcpListen) continue;
          t.sockets.push_back(s);
          if (s.inode != 0) wanted.insert(s.inode);
        }
      }
      tables_.push_back(std::move(t));
    }
    findOwners(wanted);
    return tables_;
  }

  // Walks /proc/*/fd until every wanted socket inode has an owner. Sockets
  // of processes we may not look into keep no owner (process ID 0). When
  // several processes share a socket, the lowest process ID, met first,
  // owns it.
  void findOwners(std::unordered_set<std::uint64_t>& wanted) {
    static constexpr std::string_view kPrefix = "socket:[";
    forEachPid([&](std::uint32_t pid) {
      std::string dir = "/proc/" + std::to_string(pid) + "/fd";
      DIR* fds = opendir(dir.c_str());
      if (!fds) return true;
      char target[64];
      while (dirent* e = readdir(fds)) {
        if (e->d_name[0] == '.') continue;
        ssize_t n = readlinkat(dirfd(fds), e->d_name, target, sizeof target - 1);
        if (n <= static_cast<ssize_t>(kPrefix.size()) + 1) continue;
        std::string_view t(target, static_cast<std::size_t>(n));
        if (!t.starts_with(kPrefix) || t.back() != ']') continue;
        std::uint64_t inode = 0;
        if (!decimal(t.substr(kPrefix.size(), t.size() - kPrefix.size() - 1), inode)) continue;
        if (wanted.erase(inode)) owners_.emplace(inode, pid);
      }
      closedir(fds);
      return !wanted.empty();
    });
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

  std::vector<Table> tables_;
  std::unordered_map<std::uint64_t, std::uint32_t> owners_;
  std::optional<std::unordered_map<std::string, std::uint32_t>> linkLocal_;
};

}  // namespace

std::unique_ptr<SocketSource> systemSockets() {
  return std::make_unique<LinuxSockets>();
}

}  // namespace kelvorn
