// The snapshot as /api/ports sends it, encoded once per generation of the
// monitor. The rows and events, most of the document, are encoded and
// compressed once per change of them (the monitor's content version); a
// change of the scan state alone (scanning started or ended, an error) is
// joined to that part without encoding or compressing it again.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "server/http/gzip.h"

namespace kelvorn {

class Monitor;

// The encoded snapshot of one generation, shared by every reply until the
// monitor changes.
struct EncodedSnapshot {
  std::uint64_t gen = 0;
  std::string etag;
  std::shared_ptr<const std::string> json;  // what writeJSONText would send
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
  std::shared_ptr<const EncodedSnapshot> current();

  // Brings the encoding up to the monitor's generation; run on the thread
  // that changed the monitor.
  void make();

 private:
  void makeLocked(std::unique_lock<std::mutex>& lock);

  // The rows and events of one content version, encoded and compressed.
  struct Content {
    std::uint64_t version = 0;
    std::string json;
    std::optional<DeflatedStart> gzip;
  };

  Monitor& mon_;
  std::mutex mu_;
  std::condition_variable built_;
  bool building_ = false;
  std::shared_ptr<const EncodedSnapshot> cur_;
  // Touched only by the one encoding under way (building_).
  std::shared_ptr<const Content> content_;
};

}  // namespace kelvorn
