// What the API acts on, handed to every route family when the site is
// built: the monitor and its schedule, the settings, the event streams,
// and this launch's address, key and last ping. It owns none of them.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "probe/resolve.h"

namespace kelvorn {

class Discovery;
class EventFeed;
class Monitor;
class ScanSchedule;
class SettingsStore;

struct ApiContext {
  Monitor& monitor;
  SettingsStore& settings;
  // Asked for a scan soon after a process has been ended.
  ScanSchedule& schedule;
  // This computer's sockets, for what the rows do not hold (the port check
  // before the first scan, the connections of one listener).
  Discovery& discovery;
  // The open event streams of /api/events and what they are sent.
  std::shared_ptr<EventFeed> events;
  // When the page last pinged (Unix seconds), for the exit watch.
  std::atomic<std::int64_t>& lastPing;
  // "127.0.0.1:" and the port: the Host check compares with it.
  std::string addr;
  // This launch's key (64 lower-case hex digits): every /api/ request must
  // bring it. Empty refuses them all.
  std::string key;
  // The addresses of a remote host, looked up once per remote scan. A seam
  // so that tests never send a name query off this machine; empty means
  // the platform resolver with its time limit (remote/resolve.h).
  std::function<std::expected<std::vector<Endpoint>, std::string>(const std::string& host)>
      resolve;
  // The process ID of the window's browser, 0 while there is none: a
  // second start finds the window through it and brings it forward.
  std::shared_ptr<std::atomic<std::int64_t>> browserPid =
      std::make_shared<std::atomic<std::int64_t>>(0);
  // How many requests have carried the key: the window's page that holds
  // the key is removed once one comes after it (app/window_pages.h).
  std::shared_ptr<std::atomic<std::uint64_t>> keyedRequests =
      std::make_shared<std::atomic<std::uint64_t>>(0);
};

}  // namespace kelvorn
