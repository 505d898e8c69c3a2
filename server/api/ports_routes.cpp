#include "server/api/ports_routes.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>

#include "report/scan_json.h"
#include "scan/monitor.h"
#include "server/api/reply.h"
#include "server/api/request_body.h"
#include "server/api/snapshot_cache.h"
#include "server/http/event_feed.h"
#include "server/http/gzip.h"

namespace kelvorn {
namespace {

std::string snapshotEvent(std::uint64_t gen) {
  return "event: snapshot\ndata: {\"gen\":" + std::to_string(gen) + "}\n\n";
}

// If-None-Match holds a list of entity tags, or "*"; a weak tag (W/"7")
// matches its strong form.
bool etagMatches(const Request& req, std::string_view etag) {
  for (std::string_view tag : req.headerItems("If-None-Match")) {
    if (tag.starts_with("W/")) tag.remove_prefix(2);
    if (tag == "*" || tag == etag) return true;
  }
  return false;
}

}  // namespace

void addPortsRoutes(Router& mux, const ApiContext& ctx) {
  Monitor& mon = ctx.monitor;
  const std::shared_ptr<EventFeed>& events = ctx.events;
  // The snapshot is encoded once per generation; its ETag is the
  // generation, so a page that already has it gets 304 and no body.
  auto cache = std::make_shared<SnapshotCache>(mon);
  auto lastTold = std::make_shared<std::pair<std::mutex, std::uint64_t>>();
  lastTold->second = mon.Generation();
  events->publish(snapshotEvent(lastTold->second));
  mon.onChange([cache, lastTold, feed = events](std::uint64_t gen) {
    cache->make();
    // Changes made on different threads may be told out of order; a
    // stream never goes back to an older generation.
    std::lock_guard lock(lastTold->first);
    if (gen <= lastTold->second) return;
    lastTold->second = gen;
    feed->publish(snapshotEvent(gen));
  });
  mux.handle(
      "/api/ports",
      [cache](const Request& req, Response& res) {
        auto enc = cache->current();
        res.set("ETag", enc->etag);
        res.set("Vary", "Accept-Encoding");
        if (etagMatches(req, enc->etag)) {
          res.status = 304;
          return;
        }
        res.set("Content-Type", "application/json");
        if (enc->gzip && acceptsGzip(req)) {
          res.set("Content-Encoding", "gzip");
          res.sharedBody = enc->gzip;
        } else {
          res.sharedBody = enc->json;
        }
      },
      Runs::OnIoThread, Body::Ignored);
  // Presence and push: the page holds one stream open, and each change of
  // the monitor arrives on it as a snapshot event naming the generation.
  mux.handle(
      "/api/events",
      [feed = events](const Request&, Response& res) {
        res.set("Content-Type", "text/event-stream");
        res.body = "retry: 2000\n\n";
        res.stream = feed;
      },
      Runs::OnIoThread, Body::Ignored);
  mux.handle("/api/scan", [&mon](const Request& req, Response& res) {
    if (!requirePost(req, res)) return;
    mon.Scan();
    writeJSONText(res, encodeSnapshot(mon.Snapshot()));
  });
}

}  // namespace kelvorn
