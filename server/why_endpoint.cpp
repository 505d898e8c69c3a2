#include "server/why_endpoint.h"

#include <charconv>

#include "server/app.h"
#include "server/endpoints.h"
#include "server/reply.h"
#include "why/check.h"
#include "why/report.h"

namespace kelvorn {

void handleWhy(App& app, const Request& req, Response& res) {
  const std::string portText = queryValue(req.query, "port");
  if (portText.empty()) return fail(res, "missing port");
  int port = 0;
  auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
  if (ec != std::errc() || end != portText.data() + portText.size() || port < 1 || port > 65535) {
    return fail(res, "bad port: use 1 to 65535");
  }
  Protocol proto = Protocol::TCP;
  if (const std::string p = queryValue(req.query, "proto"); !p.empty()) {
    auto parsed = parseWhyProtocol(p);
    if (!parsed) return fail(res, "bad proto: use tcp or udp");
    proto = *parsed;
  }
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
