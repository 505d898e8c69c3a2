#include "sockets/linux/established.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

#include "core/linux/proc_file.h"
#include "sockets/linux/proc_net.h"
#include "sockets/linux/sock_diag.h"

namespace kelvorn {

std::expected<std::vector<EstablishedSocket>, std::string> establishedTcp() {
  constexpr int kTcpEstablished = 0x01;
  std::vector<EstablishedSocket> out;
  for (bool v6 : {false, true}) {
    // The kernel picks the established connections itself when it can;
    // otherwise the text lists every state.
    auto sockets = diagSockets(IPPROTO_TCP, v6 ? AF_INET6 : AF_INET, 1u << kTcpEstablished);
    if (!sockets) {
      auto text = readProcFile(v6 ? "/proc/net/tcp6" : "/proc/net/tcp");
      if (!text && !v6) return std::unexpected(std::string("cannot read /proc/net/tcp"));
      sockets = parseProcNet(text.value_or(""), v6);
    }
    for (const ProcSocket& s : *sockets) {
      if (s.state != kTcpEstablished) continue;
      EstablishedSocket e;
      std::memcpy(e.conn.addr, s.addr, sizeof e.conn.addr);
      e.conn.v6 = v6;
      e.conn.port = s.port;
      std::memcpy(e.conn.remote, s.remote, sizeof e.conn.remote);
      e.conn.remotePort = s.remotePort;
      e.inode = s.inode;
      out.push_back(e);
    }
  }
  return out;
}

}  // namespace kelvorn
