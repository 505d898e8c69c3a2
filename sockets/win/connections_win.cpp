// Windows lists every established connection with the process at its local
// end, and the time that end was bound, in one IP Helper table
// (TCP_TABLE_OWNER_MODULE_CONNECTIONS).

#include "sockets/connections.h"
#include "sockets/ip_helper_tables.h"
#include "sockets/win/ip_helper_win.h"

namespace kelvorn {

std::expected<std::vector<EstablishedConnection>, std::string> connectionsOfPort(int port) {
  std::vector<EstablishedConnection> out;
  for (Family family : {Family::IPv4, Family::IPv6}) {
    auto table = extendedTable(tcpTable, family, kTcpConnectionsClass);
    if (!table) return std::unexpected(std::move(table.error()));
    for (const EstablishedConnection& c : parseConnectionTable(*table, family)) {
      if (c.port == port || c.remotePort == port) out.push_back(c);
    }
  }
  return out;
}

}  // namespace kelvorn
