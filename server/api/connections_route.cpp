#include "server/api/connections_route.h"

#include "core/json_writer.h"
#include "server/api/port_query.h"
#include "server/api/reply.h"
#include "sockets/discovery.h"

namespace kelvorn {

namespace {

void handleConnections(Discovery& discovery, const Request& req, Response& res) {
  auto q = readPortQuery(req.query);
  if (!q) return fail(res, q.error());
  std::vector<ClientConnection> list;
  if (q->proto == Protocol::TCP) {
    auto read = discovery.connectionsTo(q->port);
    if (!read) return fail(res, "cannot read the connection table: " + read.error());
    list = std::move(*read);
  }
  JsonWriter w;
  w.beginObject();
  w.key("connections").beginArray();
  for (const ClientConnection& c : list) {
    w.beginObject();
    w.key("localAddr").value(c.LocalAddr);
    w.key("remoteAddr").value(c.RemoteAddr);
    w.key("remotePort").value(c.RemotePort);
    w.key("pid").value(c.PID);
    w.key("process").value(c.Process);
    w.endObject();
  }
  w.endArray();
  w.key("port").value(q->port);
  w.key("proto").value(protocolName(q->proto));
  w.endObject();
  writeJSONText(res, w.take());
}

}  // namespace

void addConnectionsRoute(Router& mux, const ApiContext& ctx) {
  mux.handle(
      "/api/connections",
      [&discovery = ctx.discovery](const Request& req, Response& res) {
        handleConnections(discovery, req, res);
      },
      Runs::OnWorkerPool, Body::Ignored);
}

}  // namespace kelvorn
