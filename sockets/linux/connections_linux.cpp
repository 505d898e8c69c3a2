// Linux lists the connections of a port through sock_diag netlink, or
// /proc/net/tcp{,6} where that does not answer, and finds the process at
// each client end through the descriptor links.
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

#include "core/linux/proc_file.h"
#include "sockets/connections.h"
#include "sockets/linux/proc_net.h"
#include "sockets/linux/sock_diag.h"
#include "sockets/linux/socket_owners.h"

namespace kelvorn {

std::expected<std::vector<Connection>, std::string> connectionsOfPort(int port) {
  constexpr int kTcpEstablished = 0x01;
  std::vector<ProcSocket> ends;
  std::vector<bool> v6Of;
  for (bool v6 : {false, true}) {
    auto sockets = diagSockets(IPPROTO_TCP, v6 ? AF_INET6 : AF_INET, 1u << kTcpEstablished);
    if (!sockets) {
      auto text = readProcFile(v6 ? "/proc/net/tcp6" : "/proc/net/tcp");
      if (!text && !v6) return std::unexpected(std::string("cannot read /proc/net/tcp"));
      sockets = parseProcNet(text.value_or(""), v6);
    }
    for (const ProcSocket& s : *sockets) {
      if (s.state != kTcpEstablished || (s.port != port && s.remotePort != port)) continue;
      ends.push_back(s);
      v6Of.push_back(v6);
    }
  }
  // Only the client ends need an owner; the listener's own ends are its
  // row's.
  SocketOwners owners;
  for (const ProcSocket& s : ends) {
    if (s.remotePort == port) owners.want(s.inode);
  }
  owners.find();
  std::vector<Connection> out;
  out.reserve(ends.size());
  for (std::size_t i = 0; i < ends.size(); ++i) {
    const ProcSocket& s = ends[i];
    Connection c;
    std::memcpy(c.addr, s.addr, sizeof c.addr);
    c.v6 = v6Of[i];
    c.port = s.port;
    std::memcpy(c.remote, s.remote, sizeof c.remote);
    c.remotePort = s.remotePort;
    if (s.remotePort == port) c.pid = owners.of(s.inode);
    out.push_back(c);
  }
  return out;
}

}  // namespace kelvorn
