#include "app/interactive.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "app/bind_failure.h"
#include "app/instance.h"
#include "app/notice.h"
#include "app/start_problem.h"
#include "app/window_pages.h"
#include "core/clock.h"
#include "core/data_folder.h"
#include "core/files.h"
#include "core/folders.h"
#include "core/secret.h"
#include "core/text.h"
#include "core/types.h"
#include "desktop/browser.h"
#include "history/event_history.h"
#include "probe/probe.h"
#include "scan/alert_rules.h"
#include "scan/monitor.h"
#include "scan/schedule.h"
#include "server/api/context.h"
#include "server/api/site.h"
#include "server/http/event_feed.h"
#include "server/http/http_server.h"
#include "settings/settings_store.h"
#include "sockets/discovery.h"

namespace kelvorn {
namespace {

constexpr std::chrono::seconds kExitWatchTick{1};
// Before any event stream has opened, the page's pings are the only sign of
// it: it pings every 15 seconds, and three missed pings mean it is gone.
constexpr std::int64_t kHeartbeatLimitSec = 45;
// Once a stream has opened, a page that is still there reopens a closed one
// within 1 to 5 seconds (a reload, a network hiccup).
constexpr std::int64_t kStreamGoneLimitSec = 10;

// The log: kelvorn.log in the data folder, appended to, created 0600, never
// through a symbolic link (which would let another account that can write
// the folder have Kelvorn append to a file of the user's).
std::FILE* openLog(const std::string& dataDir) {
  return openForAppend(pathFromUtf8(dataDir) / "kelvorn.log", Links::Refuse).release();
}

// One line: local date and time, then the message.
void logLine(std::FILE* out, const std::string& message) {
  std::fprintf(out, "%s %s\n", localTimeText("%Y/%m/%d %H:%M:%S").c_str(), message.c_str());
  std::fflush(out);
}

// The process ends here: the threads that scan and serve are never joined,
// so the objects they use must not be destroyed under them by the normal
// exit sequence.
[[noreturn]] void endProcessNow() {
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace

// A hidden or covered window gets its timers throttled, so its pings may
// stop for minutes; its open event stream, and the window's own Chrome
// process, are the signs of life that throttling cannot take away.
bool pageIsGone(const WindowClosed& window, const EventFeed& streams, std::int64_t lastPing,
                std::int64_t now) {
  if (window.processRunning() || streams.open() > 0) return false;
  std::int64_t limit = streams.everOpened() ? kStreamGoneLimitSec : kHeartbeatLimitSec;
  return now - std::max(lastPing, streams.lastClose()) > limit;
}

int runInteractive(int port, bool headless) {
  ignoreBrokenPipes();
  // Another account's folder (or one it may change) could hold its
  // settings and events or read the key: it is refused before anything in
  // it is read, and an earlier version's wider modes are narrowed.
  auto folder = prepareDataFolder(DataFolderUse::Run);
  if (!folder) {
    reportStartProblem(folder.error());
    return 1;
  }
  const std::string dataDir = *folder;
  std::FILE* log = openLog(dataDir);
  if (!log) log = stderr;

  // The one discovery of this run: the start-up checks, the scans and the
  // port check all read the sockets through it. This frame lasts as long as
  // the process once serving has started (it ends by endProcessNow), and
  // ends normally on the ways out before that.
  Discovery local;
  Discovery* const discovery = &local;
  std::string askedAddr = "127.0.0.1:" + std::to_string(port);
  auto server = HttpServer::listen(askedAddr);
  if (!server) {
    if (log != stderr) std::fclose(log);
    const ListenError& error = server.error();
    const bool listens =
        error.kind == ListenError::Kind::AccessDenied && somethingListensOn(*discovery, port);
    switch (bindFailureRoad(error.kind, listens)) {
      case BindFailureRoad::TryRunningCopy:
        // When the user's own copy holds the port: show its window (with
        // its key), or print its address when headless, and leave it
        // alone. Anyone else's port is reported as taken.
        return joinRunningCopy(*discovery, dataDir, port, headless);
      case BindFailureRoad::PortRefused:
        reportStartProblem(explainStartProblem(portRefusedText(port), port, *discovery));
        return 1;
      case BindFailureRoad::Failed:
        break;
    }
    reportStartProblem(error.message);
    return 1;
  }
  // With port 0 the system picked the port: the guard, the window and the
  // log line must all name the one actually bound.
  const int bound = (*server)->port();
  std::string addr = "127.0.0.1:" + std::to_string(bound);
  auto key = newKey();
  if (!key) {
    reportStartProblem(key.error());
    return 1;
  }
  const Instance inst{currentPid(), bound, *key};
  if (auto written = writeInstanceFile(dataDir, inst); !written) logLine(log, written.error());
  std::string windowURL = windowAddress(bound, *key);

  // These live until the process ends; the threads below hold on to them.
  auto* mon = new Monitor(
      [log, discovery] {
        // A connection table that cannot be read is told once a run.
        std::string problem;
        auto found = discovery->listeners(&problem);
        if (!problem.empty()) logLine(log, problem);
        return found;
      },
      [](const Listener& l) { return probeRow(l); });
  HttpServer* srv = server->release();
  auto* settings = new SettingsStore(dataDir);
  settings->load();
  if (std::string problem = settings->problem(); !problem.empty()) logLine(log, problem);
  auto* schedule = new ScanSchedule(*mon, [settings] { return settings->get().RefreshSec; });
  // A new interval applies at once, not after the sleep the loop is in.
  settings->onChange([schedule](const Settings&) { schedule->wake(); });
  auto* lastPing = new std::atomic<std::int64_t>(unixSeconds());
  auto* api = new ApiContext{*mon,      *settings, *schedule, *discovery,
                             std::make_shared<EventFeed>(), *lastPing, addr, *key, {}};
  // What happened before this start is shown again, as read; every later
  // cycle's events are added to the history.
  auto* history = new EventHistory(pathFromUtf8(dataDir));
  mon->restoreEvents(history->recent(Monitor::kMaxEvents));
  mon->onEvents([history, log](const std::vector<Event>& written) {
    for (const std::string& line : history->append(written)) logLine(log, line);
  });
  // Repeats still being counted are written before the process ends.
  const auto lastWords = [history, log] {
    for (const std::string& line : history->flush()) logLine(log, line);
  };
  removeInstanceFileOnSignals(dataDir, instanceText(inst), bound, lastWords);
  // Each scan takes the rules, the baseline and the interval as the
  // settings hold them then, so a change applies from the next scan on.
  mon->rulesFrom([settings] {
    Settings s = settings->get();
    return AlertRules{std::move(s.Rules), std::move(s.Baseline)};
  });
  mon->probeBudgetFrom([settings] { return probeBudget(settings->get().RefreshSec); });

  std::thread([mon] { mon->Scan(); }).detach();
  std::thread([schedule] { schedule->run(); }).detach();
  std::thread([srv, api] { srv->serve(buildSite(*api)); }).detach();

  logLine(log, std::string("Kelvorn ") + kVersion + " on " + addr);

  // Pages that hold the key for a window (this copy's, or a second
  // start's) go once the window has loaded them.
  const std::filesystem::path data = pathFromUtf8(dataDir);
  WindowPageWatch pages(data, *api->keyedRequests);
  auto serveOn = [&pages]() {
    for (;;) {
      std::this_thread::sleep_for(kExitWatchTick);
      pages.tick();
    }
  };

  if (headless) {
    // The first line of output: where the page is, with its key.
    printAddressLine(windowURL);
    serveOn();
  }

  // The window opens on a page of the user's own that sends it to the keyed
  // address: the key never appears in the browser's command line.
  auto page = writeWindowPage(data, windowURL);
  if (!page) logLine(log, page.error());
  Window window = page ? openWindow(fileUrl(*page), true, data / "browser.log") : Window{};
  api->browserPid->store(window.browserPid);
  if (!window.opened) {
    // Serve on as -headless does: the user can open the address by hand.
    reportStartProblem("No browser could be started for Kelvorn's window.\n" + windowURL);
    std::error_code ec;
    if (page) std::filesystem::remove(*page, ec);
    serveOn();
  }
  const WindowClosed closed = window.closed;
  auto end = [&] {
    removeInstanceFile(dataDir, bound, inst.pid);
    lastWords();
    pages.removeAll();
    endProcessNow();
  };
  for (;;) {
    if (closed.waitFor(kExitWatchTick)) end();
    if (!closed.processRunning()) api->browserPid->store(0);
    pages.tick();
    if (pageIsGone(closed, *api->events, lastPing->load(), unixSeconds())) end();
  }
}

}  // namespace kelvorn
