// Load for the loopback web service, in one process and on loopback only:
// the real handler tree over a monitor of fake rows whose scan cycles run
// back to back, and many keep-alive clients mixing the page's polls, pings
// and settings reads with requests that must be refused.
//
//   kelvorn_soak [--seconds 60] [--clients 200] [--rows 1000]
//       runs the soak and prints figures; exit status 1 on any failure.
//   kelvorn_soak --serve [--rows 1000] [--port-file F] [--idle]
//       only serves (for wrk); writes the port and, on the next line, the
//       key the requests must carry; runs until killed. With --idle there
//       is one scan cycle at start and no more.
//   kelvorn_soak --target PORT --key KEY [--seconds 60] [--clients 200]
//       only the clients, against a server in another process, so that the
//       server's own memory can be watched from outside.
//   kelvorn_soak --cycles N [--rows 1000]
//       serves, and runs N scan cycles back to back over rows that never
//       change, with probes that answer at once: prints the CPU time of the
//       whole process per cycle (the cycle and what each change of the
//       monitor costs the server, encoding included).

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

#include "core/secret.h"
#include "scan/monitor.h"
#include "scan/schedule.h"
#include "server/api/context.h"
#include "server/api/site.h"
#include "server/http/event_feed.h"
#include "server/http/http_server.h"
#include "server/http/loopback_client.h"
#include "settings/settings_store.h"
#include "sockets/discovery.h"

using namespace kelvorn;
using Clock = std::chrono::steady_clock;

namespace {

struct Options {
  int seconds = 60;
  int clients = 200;
  int rows = 1000;
  bool serve = false;
  bool idle = false;
  int target = 0;
  int cycles = 0;
  std::string key;
  std::string portFile;
};

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--seconds")
      o.seconds = std::atoi(next().c_str());
    else if (a == "--clients")
      o.clients = std::atoi(next().c_str());
    else if (a == "--rows")
      o.rows = std::atoi(next().c_str());
    else if (a == "--serve")
      o.serve = true;
    else if (a == "--port-file")
      o.portFile = next();
    else if (a == "--idle")
      o.idle = true;
    else if (a == "--target")
      o.target = std::atoi(next().c_str());
    else if (a == "--cycles")
      o.cycles = std::atoi(next().c_str());
    else if (a == "--key")
      o.key = next();
    else {
      std::cerr << "unknown argument " << a << "\n";
      std::exit(2);
    }
  }
  return o;
}

double cpuSeconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long rssKiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * 4;
}

// One kind of request and the status it must get.
struct Kind {
  const char* name;
  const char* method;
  const char* path;
  const char* body;
  bool foreignHost;
  int want;
};

const Kind kKinds[] = {
    {"poll", "GET", "/api/ports", "", false, 200},
    {"poll", "GET", "/api/ports", "", false, 200},
    {"poll", "GET", "/api/ports", "", false, 200},
    {"ping", "GET", "/api/ping", "", false, 200},
    {"settings", "GET", "/api/settings", "", false, 200},
    {"info", "GET", "/api/info", "", false, 200},
    {"page", "GET", "/", "", false, 200},
    {"foreign host", "GET", "/api/ports", "", true, 403},
    {"scan by GET", "GET", "/api/scan", "", false, 405},
    {"malformed action", "POST", "/api/action", "{\"do\":", false, 400},
    {"deep settings", "POST", "/api/settings", "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[",
     false, 400},
    {"no such file", "GET", "/nope.js", "", false, 404},
};

// The clients: each keeps one connection (renewed every 50 requests) and
// cycles through the kinds of request. Returns the failures.
long runClients(const Options& opt, int port, const std::string& host, const std::string& key,
                long& requestCount, long& reconnectCount) {
  std::atomic<long> requests{0}, failures{0}, reconnects{0};
  std::mutex logMu;
  auto deadline = Clock::now() + std::chrono::seconds(opt.seconds);
  std::vector<std::thread> clients;
  for (int c = 0; c < opt.clients; ++c) {
    clients.emplace_back([&, c] {
      std::unique_ptr<LoopbackClient> conn;
      std::size_t i = static_cast<std::size_t>(c);
      while (Clock::now() < deadline) {
        const Kind& k = kKinds[i++ % std::size(kKinds)];
        if (!conn || i % 50 == 0) {
          auto fresh = LoopbackClient::connect(port);
          if (!fresh) {
            ++failures;
            std::lock_guard lock(logMu);
            std::cerr << "connect: " << fresh.error() << "\n";
            continue;
          }
          conn = std::move(*fresh);
          ++reconnects;
        }
        auto r = conn->request(k.method, k.path,
                               {{"Host", k.foreignHost ? "evil.example:80" : host},
                                {"X-Kelvorn-Key", key},
                                {"Content-Type", "application/json"}},
                               k.body);
        ++requests;
        if (!r || r->status != k.want) {
          ++failures;
          std::lock_guard lock(logMu);
          std::cerr << k.name << ": " << (r ? "status " + std::to_string(r->status) : r.error())
                    << "\n";
          conn.reset();
        }
      }
    });
  }
  for (int s = 0; Clock::now() < deadline; ++s) {
    std::this_thread::sleep_for(std::chrono::seconds(5));
    std::cout << "t=" << (s + 1) * 5 << "s requests=" << requests.load()
              << " failures=" << failures.load() << " rss=" << rssKiB() << " KiB" << std::endl;
  }
  for (auto& t : clients) t.join();
  requestCount = requests.load();
  reconnectCount = reconnects.load();
  return failures.load();
}

bool answersPing(int port, const std::string& host, const std::string& key) {
  auto last = LoopbackClient::connect(port);
  if (!last) return false;
  for (int i = 0; i < 2; ++i) {
    auto r = (*last)->request("GET", "/api/ping", {{"Host", host}, {"X-Kelvorn-Key", key}});
    if (!r || r->status != 200) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt = parse(argc, argv);
  if (opt.target > 0) {
    const std::string host = "127.0.0.1:" + std::to_string(opt.target);
    auto start = Clock::now();
    long requests = 0, reconnects = 0;
    long failures = runClients(opt, opt.target, host, opt.key, requests, reconnects);
    double secs = std::chrono::duration<double>(Clock::now() - start).count();
    bool alive = answersPing(opt.target, host, opt.key);
    std::printf(
        "clients=%d seconds=%.1f requests=%ld (%.0f req/s) reconnects=%ld failures=%ld "
        "alive=%s\n",
        opt.clients, secs, requests, static_cast<double>(requests) / secs, reconnects, failures,
        alive ? "yes" : "no");
    return failures == 0 && alive ? 0 : 1;
  }

  auto base = std::filesystem::temp_directory_path() /
              ("kelvorn-soak-" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(base / "data");
  std::filesystem::create_directories(base / "home");
  ::setenv("LOCALAPPDATA", (base / "data").c_str(), 1);
  ::setenv("USERPROFILE", (base / "home").c_str(), 1);

  std::vector<Listener> listeners;
  for (int i = 0; i < opt.rows; ++i)
    listeners.push_back({i % 10 == 9 ? "UDP" : "TCP", "0.0.0.0", 1000 + i, 100 + i,
                         "svc" + std::to_string(i) + ".exe",
                         "C:\\Program Files\\Svc\\svc" + std::to_string(i) + ".exe"});
  Monitor mon([&] { return listeners; },
              [&opt](const Listener& l) {
                // A probe that takes a little while, so a cycle is running
                // most of the time the clients poll.
                if (opt.cycles == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
                Probe p;
                p.Health = l.Proto == "UDP" ? "n/a" : "ok";
                p.Kind = l.Proto == "UDP" ? "udp" : "web";
                p.Title = "Service <" + std::to_string(l.Port) + "> & co";
                p.URL = "http://127.0.0.1:" + std::to_string(l.Port) + "/";
                return p;
              });
  auto server = HttpServer::listen("127.0.0.1:0");
  if (!server) {
    std::cerr << server.error().message << "\n";
    return 1;
  }
  SettingsStore settings((base / "data").string());
  settings.load();
  ScanSchedule schedule(mon, [] { return std::int64_t{0}; });
  std::atomic<std::int64_t> lastPing{0};
  Discovery sockets;
  const ApiContext api{mon,
                       settings,
                       schedule,
                       sockets,
                       std::make_shared<EventFeed>(),
                       lastPing,
                       "127.0.0.1:" + std::to_string((*server)->port()),
                       newKey().value_or(std::string(64, '0')),
                       {}};
  if (opt.cycles > 0) {
    // The handler tree is built first: it is what watches the monitor.
    Site site = buildSite(api);
    std::thread serving([&] { (*server)->serve(std::move(site)); });
    for (int i = 0; i < 3; ++i) mon.Scan();  // the rows are known and the encodings made
    const double cpu0 = cpuSeconds();
    const auto wall0 = Clock::now();
    for (int i = 0; i < opt.cycles; ++i) mon.Scan();
    const double cpu = cpuSeconds() - cpu0;
    const double wall = std::chrono::duration<double>(Clock::now() - wall0).count();
    std::printf("%d rows, %d cycles: CPU %.2f ms per cycle, wall %.2f ms per cycle\n", opt.rows,
                opt.cycles, cpu * 1000 / opt.cycles, wall * 1000 / opt.cycles);
    (*server)->stop();
    serving.join();
    std::error_code ec;
    std::filesystem::remove_all(base, ec);
    return 0;
  }
  mon.Scan();
  std::atomic<bool> done{false};
  std::atomic<long> cycles{0};
  std::thread scanner([&] {
    while (!done.load() && !opt.idle) {
      mon.Scan();
      ++cycles;
    }
  });
  std::thread serving([&] { (*server)->serve(buildSite(api)); });
  const int port = (*server)->port();
  const std::string host = api.addr;
  std::cout << "serving on " << host << " with " << opt.rows << " rows" << std::endl;
  if (!opt.portFile.empty()) std::ofstream(opt.portFile) << port << "\n" << api.key << "\n";

  if (opt.serve) {
    serving.join();  // until killed
    return 0;
  }

  auto start = Clock::now();
  long requests = 0, reconnects = 0;
  long failures = runClients(opt, port, host, api.key, requests, reconnects);
  double secs = std::chrono::duration<double>(Clock::now() - start).count();
  done = true;
  scanner.join();
  // The server must still answer after the storm.
  bool alive = answersPing(port, host, api.key);
  (*server)->stop();
  serving.join();
  std::error_code ec;
  std::filesystem::remove_all(base, ec);

  std::printf(
      "clients=%d seconds=%.1f requests=%ld (%.0f req/s) reconnects=%ld failures=%ld scan "
      "cycles=%ld end rss=%ld KiB alive=%s\n",
      opt.clients, secs, requests, static_cast<double>(requests) / secs, reconnects, failures,
      cycles.load(), rssKiB(), alive ? "yes" : "no");
  return failures == 0 && alive ? 0 : 1;
}
