// Windows lists every established connection with the process at its local
// end in one IP Helper table (TCP_TABLE_OWNER_PID_CONNECTIONS).

#include "sockets/connections.h"
#include "sockets/ip_helper_tables.h"
#include "sockets/win/ip_helper_win.h"

namespace kelvorn {

std::expected<std::vector<EstablishedConnection>, std::string> connectionsOfPort(int port) {
  constexpr int kConnectionsClass = 4;  // TCP_TABLE_OWNER_PID_CONNECTIONS
  std::vector<EstablishedConnection> out;
  for (Family family : {Family::IPv4, Family::IPv6}) {
    auto table = extendedTable(tcpTable, family, kConnectionsClass);
    if (!table) return std::unexpected(std::move(table.error()));
    for (const EstablishedConnection& c : parseConnectionTable(*table, family)) {
      if (c.port == port || c.remotePort == port) out.push_back(c);
    }
  }
  return out;
}

}  // namespace kelvorn
