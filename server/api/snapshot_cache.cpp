#include "server/api/snapshot_cache.h"

#include "report/scan_json.h"
#include "scan/monitor.h"

namespace kelvorn {
namespace {

// The fastest level: this runs at every change of the rows, and a loopback
// reply gains little from the last tenth of size.
constexpr int kGzipLevel = 1;

}  // namespace

std::shared_ptr<const EncodedSnapshot> SnapshotCache::current() {
  std::unique_lock lock(mu_);
  if (!cur_) makeLocked(lock);
  return cur_;
}

void SnapshotCache::make() {
  std::unique_lock lock(mu_);
  makeLocked(lock);
}

void SnapshotCache::makeLocked(std::unique_lock<std::mutex>& lock) {
  built_.wait(lock, [this] { return !building_; });
  if (cur_ && cur_->gen >= mon_.Generation()) return;
  building_ = true;
  lock.unlock();
  auto e = std::make_shared<EncodedSnapshot>();
  std::uint64_t version = 0;
  Snapshot state = mon_.State(e->gen, version);
  if (!content_ || content_->version != version) {
    // The rows or events changed: the snapshot is read whole, and its
    // generation is the one encoded.
    Snapshot whole = mon_.Snapshot(e->gen, version);
    auto c = std::make_shared<Content>();
    c->version = version;
    c->json = encodeSnapshotContent(whole);
    c->gzip = deflateStart(c->json, kGzipLevel);
    content_ = std::move(c);
    state = std::move(whole);
  }
  // A reply's body ends with a newline, as every JSON reply does.
  const std::string tail = encodeSnapshotState(state) + "\n";
  e->json = std::make_shared<const std::string>(content_->json + tail);
  if (content_->gzip) {
    if (auto z = gzipJoined(*content_->gzip, tail, kGzipLevel))
      e->gzip = std::make_shared<const std::string>(std::move(*z));
  }
  e->etag = "\"" + std::to_string(e->gen) + "\"";
  lock.lock();
  building_ = false;
  if (!cur_ || e->gen > cur_->gen) cur_ = std::move(e);
  built_.notify_all();
}

}  // namespace kelvorn
