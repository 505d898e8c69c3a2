// Linux supplies the socket lists through sock_diag netlink, or /proc/net
// where that does not answer, and the owners through each process's
// descriptor links (sockets/linux/socket_owners.h).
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
#include "sockets/linux/socket_owners.h"
#include "sockets/start_time.h"

namespace kelvorn {
namespace {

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
      r.pid = owners_.of(s.inode);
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

  // Linux tells no bind time, so this is never asked; answered all the same.
  std::uint64_t startTime(std::uint32_t pid) override { return processStartTime(pid); }

 private:
  struct Table {
    const char* file = "";
    bool readable = false;
    std::vector<ProcSocket> sockets;
  };

  // All four lists are read once, on first use, so that the owner search
  // knows every inode it has to find and can stop early.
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
        for (const ProcSocket& s : t.sockets) owners_.want(s.inode);
      }
      tables_.push_back(std::move(t));
    }
    owners_.find();
    return tables_;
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
  SocketOwners owners_;
  std::optional<std::unordered_map<std::string, std::uint32_t>> linkLocal_;
};

}  // namespace

std::unique_ptr<SocketSource> systemSockets() {
  return std::make_unique<LinuxSockets>();
}

}  // namespace kelvorn
