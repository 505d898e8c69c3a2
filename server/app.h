// The application context shared by the interactive mode and the endpoints.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "scan/monitor.h"
#include "server/event_feed.h"
#include "server/http.h"
#include "server/settings.h"

namespace kelvorn {

class Router;

struct App {
  App(Monitor& monitor, std::string listenAddr, std::string dataFolder)
      : mon(monitor), addr(std::move(listenAddr)), dataDir(std::move(dataFolder)) {}

  Monitor& mon;
  std::string addr;     // "127.0.0.1:" and the port; the Host check compares with it
  std::string dataDir;  // holds settings.json and kelvorn.log
  std::atomic<std::int64_t> lastPing{0};
  std::mutex smu;  // guards set and every write of the settings file
  Settings set;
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

  // Periodic scans at the refreshSec interval, for ever.
  [[noreturn]] void scanLoop();
};

}  // namespace kelvorn
