// Linux tells a process's command line and its systemd unit through
// /proc/PID, and the established connections through sock_diag netlink, or
// /proc/net/tcp{,6} where that does not answer.
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

#include "core/linux/proc_file.h"
#include "sockets/details.h"
#include "sockets/linux/proc_net.h"
#include "sockets/linux/sock_diag.h"

namespace kelvorn {
namespace {

constexpr int kTcpEstablished = 0x01;
// A shown command line is at most a thousand bytes; this much of the list
// is plenty to build it.
constexpr std::size_t kArgumentBytes = 64 * 1024;

class LinuxDetails final : public DetailSource {
 public:
  std::string commandLine(std::uint32_t pid) override {
    // An unreadable list (the process ended) is an empty one.
    return joinArguments(
        readProcFile("/proc/" + std::to_string(pid) + "/cmdline", kArgumentBytes).value_or(""));
  }

  ServiceNames services(std::span<const std::uint32_t> pids) override {
    ServiceNames out;
    for (std::uint32_t pid : pids) {
      std::string unit = systemdUnit(
          readProcFile("/proc/" + std::to_string(pid) + "/cgroup", 64 * 1024).value_or(""));
      if (!unit.empty()) out.emplace(pid, std::move(unit));
    }
    return out;
  }

  std::expected<std::vector<Connection>, std::string> connections() override {
    std::vector<Connection> out;
    for (bool v6 : {false, true}) {
      // The kernel picks the established connections itself when it can;
      // otherwise the text lists every state. A kernel without IPv6 has
      // neither for it, and no IPv6 connections.
      auto sockets = diagSockets(IPPROTO_TCP, v6 ? AF_INET6 : AF_INET, 1u << kTcpEstablished);
      if (!sockets) {
        auto text = readProcFile(v6 ? "/proc/net/tcp6" : "/proc/net/tcp");
        if (!text && !v6) return std::unexpected(std::string("cannot read /proc/net/tcp"));
        sockets = parseProcNet(text.value_or(""), v6);
      }
      for (const ProcSocket& s : *sockets) {
        if (s.state != kTcpEstablished) continue;
        Connection c;
        std::memcpy(c.addr, s.addr, sizeof c.addr);
        c.v6 = v6;
        c.port = s.port;
        std::memcpy(c.remote, s.remote, sizeof c.remote);
        c.remotePort = s.remotePort;
        out.push_back(c);
      }
    }
    return out;
  }
};

}  // namespace

std::unique_ptr<DetailSource> systemDetails() {
  return std::make_unique<LinuxDetails>();
}

}  // namespace kelvorn
