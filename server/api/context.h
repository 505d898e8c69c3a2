// What the API acts on, handed to every route family when the site is
// built: the monitor and its schedule, the settings, the event streams,
// and this launch's address, key and last ping. It owns none of them.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kelvorn {

class EventFeed;
class Monitor;
class ScanSchedule;
class SettingsStore;

struct ApiContext {
  Monitor& monitor;
  SettingsStore& settings;
  // Asked for a scan soon after a process has been ended.
  ScanSchedule& schedule;
  // The open event streams of /api/events and what they are sent.
  std::shared_ptr<EventFeed> events;
  // When the page last pinged (Unix seconds), for the exit watch.
  std::atomic<std::int64_t>& lastPing;
  // "127.0.0.1:" and the port: the Host check compares with it.
  std::string addr;
  // This launch's key (64 lower-case hex digits): every /api/ request must
  // bring it. Empty refuses them all.
  std::string key;
  // Whether a host name resolves on the network. A seam so that tests never
  // send a name query off this machine; empty means the platform resolver.
  std::function<bool(const std::string& host)> resolves;
};

}  // namespace kelvorn
