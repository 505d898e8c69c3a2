#include "server/api/why_route.h"

#include "scan/monitor.h"
#include "server/api/port_query.h"
#include "server/api/reply.h"
#include "sockets/discovery.h"
#include "why/check.h"
#include "why/report.h"

namespace kelvorn {
namespace {

void handleWhy(Monitor& mon, Discovery& discovery, const Request& req, Response& res) {
  auto q = readPortQuery(req.query);
  if (!q) return fail(res, q.error());
  const int port = q->port;
  const Protocol proto = q->proto;
  // The holders come from the scan the page shows; before the first scan
  // has ended, the check discovers them itself.
  const Snapshot s = mon.Snapshot();
  if (s.LastScan == kNoScanYet) {
    writeJSONText(res, whyJson(checkPort(port, proto, [&] { return discovery.listeners(); })));
    return;
  }
  std::vector<Listener> rows;
  rows.reserve(s.Rows.size());
  for (const Row& r : s.Rows) rows.push_back(r.listener);
  const ListenersNow scanned = [&rows] {
    return std::expected<std::vector<Listener>, std::string>(std::move(rows));
  };
  writeJSONText(res, whyJson(checkPort(port, proto, scanned)));
}

}  // namespace

void addWhyRoute(Router& mux, const ApiContext& ctx) {
  mux.handle(
      "/api/why",
      [&mon = ctx.monitor, &discovery = ctx.discovery](const Request& req, Response& res) {
        handleWhy(mon, discovery, req, res);
      },
      Runs::OnWorkerPool, Body::Ignored);
}

}  // namespace kelvorn
