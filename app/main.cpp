// Kelvorn: which ports on this computer are listening, who owns them, and
// whether they answer.
#include <string>
#include <vector>

#include "app/cli.h"
#include "app/console.h"
#include "app/interactive.h"
#include "app/notice.h"
#include "app/scan_once.h"
#include "core/data_folder.h"
#include "core/folders.h"
#include "core/text.h"
#include "history/event_history.h"
#include "probe/probe.h"
#include "report/history_text.h"
#include "report/who_text.h"
#include "scan/monitor.h"
#include "sockets/discovery.h"
#include "why/check.h"
#include "why/report.h"

int main(int argc, char** argv) {
  using namespace kelvorn;
  auto opts = parseCommandLine(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
  if (!opts) {
    // A windowed program started from a console has no streams of its own:
    // usage, problems and the version go to that console.
    useParentConsole();
    writeText(opts.error().toStdout ? StdStream::Out : StdStream::Err, Reader::Person,
              opts.error().message);
    return opts.error().status;
  }
  if (opts->scanOnce) {
    useParentConsole();
    keepFreedBlocksForOneScan();
    Discovery discovery;
    Monitor mon([&discovery] { return discovery.listeners(); }, probeRow);
    if (opts->format == Options::Format::Prometheus) {
      writeStdout(scanOncePrometheus(mon));
    } else {
      scanOnce(mon, writeStdout);
    }
    return 0;
  }
  if (opts->who != 0) {
    useParentConsole();
    const int port = opts->who;
    Discovery discovery;
    Monitor mon([&discovery, port] { return discovery.listenersOn(port); }, probeRow);
    mon.Scan();
    const Snapshot s = mon.Snapshot();
    writeText(StdStream::Out, Reader::Person, s.Rows.empty() ? nobodyText(port) : whoText(s.Rows));
    return s.Rows.empty() ? 1 : 0;
  }
  if (opts->history) {
    useParentConsole();
    // Read without scanning, and without creating the data folder; never
    // from a folder another account owns or may change.
    const auto folder = prepareDataFolder(DataFolderUse::Read);
    if (!folder) {
      reportStartProblem(folder.error());
      return 1;
    }
    const EventHistory history(pathFromUtf8(*folder));
    const std::string text = historyText(history.readAll(), opts->historyPort);
    writeText(StdStream::Out, Reader::Person, text);
    return text.empty() ? 1 : 0;
  }
  if (opts->why != 0) {
    useParentConsole();
    Discovery discovery;
    const WhyAnswer a = checkPort(opts->why, opts->whyUdp ? Protocol::UDP : Protocol::TCP,
                                  [&discovery] { return discovery.listeners(); });
    writeText(StdStream::Out, Reader::Person, whyText(a));
    return a.free ? 0 : 1;
  }
  return runInteractive(opts->port, opts->headless);
}
