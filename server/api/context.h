// The application context shared by the interactive mode and the endpoints.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "scan/monitor.h"
#include "server/event_feed.h"
#include "server/http.h"
#include "server/settings.h"

namespace kelvorn {

class Router;

using SteadyTime = std::chrono::steady_clock::time_point;

// What the scan loop does next: scan now, or sleep until wakeAt (or, with
// neither, until the settings change or a scan is asked for: refreshing is
// off).
struct NextScan {
  bool scanNow = false;
  std::optional<SteadyTime> wakeAt;
};

// The next periodic scan comes refreshSec (at most kMaxRefreshSec) after the
// last one ended, at once when that time has passed; none while refreshSec
// is 0 or less. A scan asked for at a time (asked) comes then, if that is
// sooner, whether or not refreshing is on.
NextScan nextScan(std::int64_t refreshSec, SteadyTime lastEnded, SteadyTime now,
                  std::optional<SteadyTime> asked = std::nullopt);

struct App {
  App(Monitor& monitor, std::string listenAddr, std::string dataFolder)
      : mon(monitor), addr(std::move(listenAddr)), dataDir(std::move(dataFolder)) {}

  Monitor& mon;
  std::string addr;     // "127.0.0.1:" and the port; the Host check compares with it
  std::string dataDir;  // holds settings.json and kelvorn.log
  std::atomic<std::int64_t> lastPing{0};
  std::mutex smu;  // guards set and every write of the settings file
  Settings set;
  // Notified, under smu, whenever set changes or a scan is asked for: the
  // scan loop acts on a new interval at once instead of after the sleep it
  // is in.
  std::condition_variable settingsChanged;
  // Ends scanLoop once set, under smu, with settingsChanged notified (tests).
  bool stopScans = false;
  // A scan the loop owes at this time (rescanSoon), under smu.
  std::optional<SteadyTime> rescanAt;
  // The scan loop's clock; a seam for tests.
  std::function<SteadyTime()> steadyNow = [] { return std::chrono::steady_clock::now(); };
  // The open event streams of /api/events and what they are sent.
  std::shared_ptr<EventFeed> events = std::make_shared<EventFeed>();

  // Whether a host name resolves on the network. A seam so that tests never
  // send a name query off this machine; empty means the platform resolver.
  std::function<bool(const std::string& host)> resolves;
  // This launch's key (64 lower-case hex digits): every /api/ request must
  // bring it. Empty refuses them all.
  std::string key;

  // Defaults, then every well-typed key of settings.json.
  void loadSettings();
  // Writes set to settings.json; the caller holds smu.
  std::expected<void, std::string> saveSettings();
  // Adds the API paths to the router.
  void routes(Router& mux);
  // The Host, Origin and key checks: false, with the 403 in res, for a
  // caller that fails them. They need the head alone.
  bool admits(const Request& req, Response& res) const;
  // The same checks in front of next; every reply that passes them carries
  // Cache-Control "no-store".
  Handler guard(Handler next);

  // Periodic scans at the refreshSec interval (nextScan), until stopScans.
  void scanLoop();
  // Has the scan loop scan once more after delay (an earlier ask stands):
  // after ending a process, the list shows the truth soon rather than at
  // the next periodic scan. The loop owns every scan it makes, so nothing
  // outlives the monitor.
  void rescanSoon(std::chrono::milliseconds delay);
};

}  // namespace kelvorn
