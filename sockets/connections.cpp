#include "sockets/connections.h"

#include <algorithm>
#include <tuple>


namespace kelvorn {
namespace {

std::string localText(const EstablishedConnection& c) {
  return ipString({c.addr, c.v6 ? 16u : 4u});
}

std::string remoteText(const EstablishedConnection& c) {
  return ipString({c.remote, c.v6 ? 16u : 4u});
}

}  // namespace

std::vector<ClientConnection> connectionsTo(int port, std::span<const EstablishedConnection> table,
                                            const ProcessLookup& name, const ProcessLookup& path,
                                            const StartLookup& started, bool windowsIds) {
  std::vector<ClientConnection> out;
  for (const EstablishedConnection& c : table) {
    if (c.port != port) continue;
    ClientConnection cc{localText(c), remoteText(c), c.remotePort};
    // Addresses are compared as text: an IPv4 client of a listener on "::"
    // is an IPv4-mapped address on the listener's side and a plain IPv4
    // one on its own, and both print alike.
    for (const EstablishedConnection& d : table) {
      if (d.port != c.remotePort || d.remotePort != port || d.pid == 0) continue;
      if (localText(d) != cc.RemoteAddr || remoteText(d) != cc.LocalAddr) continue;
      SocketRecord owner;
      owner.pid = d.pid;
      owner.bound = d.bound;
      Listener l = d.bound != 0 && !ownerMayHaveBound(started(d.pid), d.bound)
                       ? endedOwnerListener(owner)
                       : listenerOf(owner, name, path, windowsIds);
      cc.PID = l.PID;
      cc.Process = l.Process;
      break;
    }
    out.push_back(std::move(cc));
  }
  std::stable_sort(out.begin(), out.end(), [](const ClientConnection& a, const ClientConnection& b) {
    return std::tie(a.RemoteAddr, a.RemotePort) < std::tie(b.RemoteAddr, b.RemotePort);
  });
  return out;
}

}  // namespace kelvorn
