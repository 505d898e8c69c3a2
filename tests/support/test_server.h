// A Kelvorn server for tests: fake discovery and probes, a private data and
// export folder, and the real handler tree on 127.0.0.1 with a free port.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include "core/folders.h"
#include "core/text.h"
#include "scan/monitor.h"
#include "scan/schedule.h"
#include "server/api/context.h"
#include "server/api/site.h"
#include "server/http/event_feed.h"
#include "server/http/http_server.h"
#include "server/http/loopback_client.h"
#include "settings/settings_store.h"
#include "sockets/discovery.h"

namespace kelvorn::testing {

inline void setEnv(const char* name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name, value.c_str());
#else
  ::setenv(name, value.c_str(), 1);
#endif
}

// A fresh folder under the system's temporary folder, removed afterwards.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    std::random_device rd;
    path = std::filesystem::temp_directory_path() /
           ("kelvorn-test-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path, ec);
  }
  std::string str() const { return path.string(); }
};

// Discovery that answers a fixed list, and can be held inside a scan cycle
// until the test lets it go.
struct FakeDiscovery {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<Listener> listeners;
  int calls = 0;
  bool hold = false;
  bool inside = false;

  std::expected<std::vector<Listener>, std::string> operator()() {
    std::unique_lock lock(mu);
    ++calls;
    inside = true;
    cv.notify_all();
    cv.wait(lock, [&] { return !hold; });
    inside = false;
    return listeners;
  }
  void waitInside() {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return inside; });
  }
  void release() {
    std::lock_guard lock(mu);
    hold = false;
    cv.notify_all();
  }
  int callCount() {
    std::lock_guard lock(mu);
    return calls;
  }
};

inline Probe fakeProbe(const Listener& l) {
  Probe p;
  if (l.Proto == "UDP") {
    p.Health = "n/a";
    p.Kind = "udp";
  } else {
    p.Health = "ok";
    p.Kind = "other";
    p.LatencyMs = 1;
  }
  return p;
}

using Headers = std::vector<std::pair<std::string, std::string>>;

// Room for at least n open descriptors, where the system lets this process
// raise its own limit: tests that hold both ends of many connections.
inline void roomForDescriptors([[maybe_unused]] std::size_t n) {
#ifndef _WIN32
  rlimit lim{};
  ::getrlimit(RLIMIT_NOFILE, &lim);
  if (lim.rlim_cur < n && lim.rlim_max > lim.rlim_cur) {
    lim.rlim_cur = std::min<rlim_t>(lim.rlim_max, static_cast<rlim_t>(n));
    ::setrlimit(RLIMIT_NOFILE, &lim);
  }
#endif
}

// The launch key of every test server.
inline const std::string kTestKey =
    "5f1c0a9e3b7d2468ace013579bdf2468ace013579bdf2468ace013579bdf0123";

struct TestServer {
  TempDir data;
  TempDir home;
  std::shared_ptr<FakeDiscovery> discovery = std::make_shared<FakeDiscovery>();
  Monitor mon{[d = discovery] { return (*d)(); }, fakeProbe,
              [] { return std::int64_t{1700000000}; }};
  SettingsStore settings{data.str()};
  // The real discovery, for the routes that read this computer's sockets
  // beyond the rows (the connections of a listener).
  Discovery sockets;
  // Wired as the program wires it: a change of the settings wakes the loop.
  ScanSchedule schedule{mon, [this] { return settings.get().RefreshSec; }};
  std::atomic<std::int64_t> lastPing{0};
  std::unique_ptr<HttpServer> server;
  std::unique_ptr<ApiContext> api;
  std::thread thread;

  TestServer() {
    setEnv("LOCALAPPDATA", data.str());
    setEnv("USERPROFILE", home.str());
    // Windows takes the documents folder from the shell, not USERPROFILE.
    overrideDocumentsFolder(pathToUtf8(home.path / "Documents"));
    auto s = HttpServer::listen("127.0.0.1:0");
    if (!s) throw std::runtime_error(s.error().message);
    server = std::move(*s);
    settings.load();
    settings.onChange([this](const Settings&) { schedule.wake(); });
    api = std::make_unique<ApiContext>(ApiContext{mon, settings, schedule, sockets,
                                                  std::make_shared<EventFeed>(), lastPing,
                                                  "127.0.0.1:" + std::to_string(server->port()),
                                                  kTestKey, {}});
  }
  void start(HttpServer::Limits limits = {}) {
    thread = std::thread([this, limits] { server->serve(buildSite(*api), limits); });
  }
  ~TestServer() {
    overrideDocumentsFolder("");
    discovery->release();
    server->stop();
    if (thread.joinable()) thread.join();
  }

  int port() const { return server->port(); }
  std::string host() const { return api->addr; }
  // The headers the page sends, as a list and as raw header lines (without
  // the last line end).
  Headers pageHeaders() const {
    return {{"Host", host()}, {"X-Kelvorn-Key", kTestKey}, {"Content-Type", "application/json"}};
  }
  std::string pageHead() const {
    return "Host: " + host() + "\r\nX-Kelvorn-Key: " + kTestKey +
           "\r\nContent-Type: application/json";
  }

  std::unique_ptr<LoopbackClient> connect() {
    auto c = LoopbackClient::connect(port());
    if (!c) throw std::runtime_error(c.error());
    return std::move(*c);
  }
  // The headers every test request carries, as the page sends them: the
  // right Host, the key, and a JSON type for a body, unless the test brings
  // its own; then the test's own.
  Headers requestHeaders(Headers headers = {}, std::string_view method = "GET",
                         std::string_view body = {}) const {
    auto has = [&](std::string_view name) {
      for (auto& [k, v] : headers)
        if (k == name) return true;
      return false;
    };
    if (!has("Host")) headers.emplace_back("Host", host());
    if (!has("X-Kelvorn-Key")) headers.emplace_back("X-Kelvorn-Key", kTestKey);
    if ((!body.empty() || method == "POST") && !has("Content-Type"))
      headers.emplace_back("Content-Type", "application/json");
    return headers;
  }
  // The same request as raw bytes, for requests whose reply is read by hand.
  std::string rawRequest(std::string_view method, std::string_view target,
                         Headers headers = {}) const {
    std::string raw = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\n";
    for (const auto& [k, v] : requestHeaders(std::move(headers), method))
      raw += k + ": " + v + "\r\n";
    return raw + "\r\n";
  }
  // One request on a fresh connection.
  Response call(std::string_view method, std::string_view path, std::string_view body = {},
                Headers headers = {}) {
    return callOn(*connect(), method, path, body, std::move(headers));
  }
  // One request on a connection the test holds.
  Response callOn(LoopbackClient& conn, std::string_view method, std::string_view path,
                  std::string_view body = {}, Headers headers = {}) {
    auto r = conn.request(method, path, requestHeaders(std::move(headers), method, body), body);
    if (!r) throw std::runtime_error(r.error());
    return *r;
  }
};

inline std::string headerOf(const Response& r, std::string_view name) {
  for (const auto& [k, v] : r.headers) {
    if (k.size() == name.size() && std::equal(k.begin(), k.end(), name.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) ==
                 std::tolower(static_cast<unsigned char>(b));
        }))
      return v;
  }
  return "<absent>";
}

}  // namespace kelvorn::testing
