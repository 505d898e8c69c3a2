// Linux lists the connections of a port from the established sockets and
// finds the process at each client end through the descriptor links.
#include "sockets/connections.h"
#include "sockets/linux/established.h"
#include "sockets/linux/socket_owners.h"

namespace kelvorn {

std::expected<std::vector<EstablishedConnection>, std::string> connectionsOfPort(int port) {
  auto established = establishedTcp();
  if (!established) return std::unexpected(std::move(established.error()));
  std::erase_if(*established, [port](const EstablishedSocket& e) {
    return e.conn.port != port && e.conn.remotePort != port;
  });
  // Only the client ends need an owner; the listener's own ends are its
  // row's.
  SocketOwners owners;
  for (const EstablishedSocket& e : *established) {
    if (e.conn.remotePort == port) owners.want(e.inode);
  }
  owners.find();
  std::vector<EstablishedConnection> out;
  out.reserve(established->size());
  for (EstablishedSocket& e : *established) {
    if (e.conn.remotePort == port) e.conn.pid = owners.of(e.inode);
    out.push_back(e.conn);
  }
  return out;
}

}  // namespace kelvorn
