#include "server/api/actions.h"

#include <chrono>

#include "core/folders.h"
#include "desktop/browser.h"
#include "desktop/desktop_actions.h"
#include "scan/monitor.h"
#include "scan/schedule.h"
#include "sockets/records.h"

namespace kelvorn {
namespace {

// PIDs 0 (idle) to 4 (System) belong to Windows itself.
constexpr std::int64_t kLowestEndablePID = 5;
// Long enough for the ended process's sockets to leave the tables.
constexpr std::chrono::milliseconds kRescanDelay{800};

bool startsWith(const std::string& s, std::string_view prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

std::expected<void, std::string> runAction(const ApiContext& ctx, const ActionRequest& req) {
  if (req.Do == "kill") {
    const std::string systemText = "that is a Windows system process and can't be ended here";
    if (req.PID < kLowestEndablePID) return std::unexpected(systemText);
    // Ending it would take the page, and every later answer, with it.
    if (req.PID == ownPid()) return std::unexpected(std::string("that is Kelvorn itself"));
    // Only a process the user can see in the list may be ended, and never
    // one the list marks as part of the system.
    Snapshot snap = ctx.monitor.Snapshot();
    const Row* row = nullptr;
    bool openerEndedRow = false;
    for (const Row& r : snap.Rows) {
      if (r.listener.PID != req.PID) continue;
      if (r.System) return std::unexpected(systemText);
      // The process under the ID of a socket whose opener has ended is
      // not that socket's owner: ending it would end an innocent program.
      if (openerEnded(r.listener)) {
        openerEndedRow = true;
        continue;
      }
      if (!row) row = &r;
    }
    if (!row && openerEndedRow) return std::unexpected(std::string(kOpenerEndedText));
    if (!row) {
      return std::unexpected("process " + std::to_string(req.PID) + " is not in the port list");
    }
    // Marked before it ends, so a scan already under way cannot log its
    // going before the mark is there: the user ended it and expects it
    // gone, which is no alert to sound.
    const std::uint64_t started = row->listener.StartTime;
    ctx.monitor.endedByUser(req.PID, started);
    auto result = endProcess(req.PID, {row->listener.Path, row->listener.Process}, started);
    if (!result) ctx.monitor.forgetEnded(req.PID, started);
    if (!result && result.error().refused) return std::unexpected(result.error().text);
    // Whether or not the process ended, the list should show the truth soon
    // rather than at the next periodic scan.
    ctx.schedule.rescanSoon(kRescanDelay);
    if (!result) return std::unexpected(result.error().text);
    return {};
  }
  if (req.Do == "open") {
    if (!startsWith(req.URL, "http://") && !startsWith(req.URL, "https://")) {
      return std::unexpected(std::string("only http and https links can be opened"));
    }
    return openInChrome(req.URL);
  }
  if (req.Do == "folder") {
    // Explorer would reach out to a UNC share or open a device path.
    if (!req.Path.empty() && !isLocalAbsolutePath(req.Path))
      return std::unexpected(std::string("not a local path"));
    return showInFolder(req.Path);
  }
  if (req.Do == "exports") return showInFolder(exportDir());
  return std::unexpected(std::string("unknown action"));
}

}  // namespace kelvorn
