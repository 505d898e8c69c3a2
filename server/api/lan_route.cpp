#include "server/api/lan_route.h"

#include <array>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"
#include "remote/ports.h"
#include "remote/resolve.h"
#include "remote/scan_host.h"
#include "report/scan_json.h"
#include "server/api/reply.h"
#include "server/api/request_body.h"
#include "settings/settings_store.h"

namespace kelvorn {
namespace {

constexpr std::string_view kBadHost = "enter a computer name or IP address, e.g. 192.168.0.25";

void handleLan(const ApiContext& ctx, const Request& req, Response& res) {
  std::string host;
  std::string portText;
  const JsonField fields[] = {{"host", &host}, {"ports", &portText}};
  if (auto read = readBody(req, fields); !read) return fail(res, read.error());

  // The checks run in a fixed order (host text, port list, resolution) so
  // the user always hears about the first thing to fix.
  host = std::string(trimWhiteSpace(host));
  if (host.empty() || host.find_first_of(" /\\?#@") != std::string::npos) {
    return fail(res, kBadHost);
  }

  auto parsed = parsePorts(portText);
  if (!parsed) return fail(res, parsed.error());
  std::vector<int> ports = parsed->empty()
                               ? std::vector<int>(kDefaultPorts.begin(), kDefaultPorts.end())
                               : std::move(*parsed);

  // The host is looked up once, here: every probe dials the addresses
  // found, and the links keep the name the user typed.
  std::expected<std::vector<Endpoint>, std::string> addresses = literalEndpoints(host, 0);
  if (addresses->empty()) addresses = ctx.resolve ? ctx.resolve(host) : resolveHost(host);
  if (!addresses || addresses->empty())
    return fail(res, "can't find " + quote(host) + " on the network");

  // A settings file that cannot be written must not stop the scan the
  // user asked for; the host is still remembered for this session.
  (void)ctx.settings.update([&host](Settings& s) { s.LastLANHost = host; });

  std::vector<Row> rows = ScanHost(host, *addresses, ports);
  // Written straight to text like the snapshot: an empty list is null.
  JsonWriter w;
  w.beginObject().key("host").value(host).key("rows");
  if (rows.empty()) {
    w.null();
  } else {
    w.beginArray();
    for (const Row& row : rows) writeJson(w, row);
    w.endArray();
  }
  w.key("scanned").value(static_cast<std::int64_t>(ports.size())).endObject();
  writeJSONText(res, w.take());
}

}  // namespace

void addLanRoute(Router& mux, const ApiContext& ctx) {
  mux.handle("/api/lan", [ctx](const Request& req, Response& res) {
    // Every method reads the body here, so every method must send JSON.
    if (!requireJson(req, res)) return;
    handleLan(ctx, req, res);
  });
}

}  // namespace kelvorn
