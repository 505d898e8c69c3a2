#include "server/api/ports_routes.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>

#include "core/text.h"
#include "report/scan_json.h"
#include "scan/monitor.h"
#include "server/api/reply.h"
#include "server/api/request_body.h"
#include "server/http/event_feed.h"
#include "server/http/gzip.h"

namespace kelvorn {
namespace {

// The encoded snapshot of one generation: made once, shared by every reply
// until the monitor changes.
struct Encoded {
  std::uint64_t gen = 0;
  std::string etag;
  std::shared_ptr<const std::string> json;  // what writeJSON would send
  std::shared_ptr<const std::string> gzip;  // the same, gzip-encoded; null if zlib failed
};

class SnapshotCache {
 public:
  explicit SnapshotCache(Monitor& mon) : mon_(mon) {}

  // What a reply sends: the newest encoding made. The monitor's change
  // notification keeps it fresh (make), so a reply never waits for an
  // encoding and never makes one, except the very first. Between a change
  // and the end of its encoding a reply may carry the generation before it,
  // consistent with its own ETag; the snapshot event that names the new one
  // is sent only once it is ready.
  std::shared_ptr<const Encoded> current() {
    std::unique_lock lock(mu_);
    if (!cur_) makeLocked(lock);
    return cur_;
  }

  // Brings the encoding up to the monitor's generation; run on the thread
  // that changed the monitor.
  void make() {
    std::unique_lock lock(mu_);
    makeLocked(lock);
  }

 private:
  void makeLocked(std::unique_lock<std::mutex>& lock) {
    built_.wait(lock, [this] { return !building_; });
    if (cur_ && cur_->gen >= mon_.Generation()) return;
    building_ = true;
    lock.unlock();
    auto e = std::make_shared<Encoded>();
    Response r;
    writeJSONText(r, encodeSnapshot(mon_.Snapshot(e->gen)));
    e->etag = "\"" + std::to_string(e->gen) + "\"";
    // The fastest level: this runs at every change, and a loopback reply
    // gains little from the last tenth of size.
    if (auto z = gzipText(r.body, 1)) e->gzip = std::make_shared<const std::string>(std::move(*z));
    e->json = std::make_shared<const std::string>(std::move(r.body));
    lock.lock();
    building_ = false;
    if (!cur_ || e->gen > cur_->gen) cur_ = std::move(e);
    built_.notify_all();
  }

  Monitor& mon_;
  std::mutex mu_;
  std::condition_variable built_;
  bool building_ = false;
  std::shared_ptr<const Encoded> cur_;
};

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
