#include "server/why_endpoint.h"

#include "server/app.h"
#include "server/port_query.h"
#include "server/reply.h"
#include "why/check.h"
#include "why/report.h"

namespace kelvorn {

void handleWhy(App& app, const Request& req, Response& res) {
  auto q = readPortQuery(req.query);
  if (!q) return fail(res, q.error());
  const int port = q->port;
  const Protocol proto = q->proto;
  // The holders come from the scan the page shows; before the first scan
  // has ended, the check discovers them itself.
  const Snapshot s = app.mon.Snapshot();
  if (s.LastScan == kNoScanYet) {
    writeJSONText(res, whyJson(checkPort(port, proto)));
    return;
  }
  std::vector<Listener> rows;
  rows.reserve(s.Rows.size());
  for (const Row& r : s.Rows) rows.push_back(r.listener);
  writeJSONText(res, whyJson(checkPort(port, proto, &rows)));
}

}  // namespace kelvorn
