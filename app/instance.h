// The instance file and the second copy. Each running copy writes
// instance-P.json into the data folder (P: the port it serves), naming its
// process and this launch's key: {"pid":N,"port":P,"key":"<64 hex>"}. The
// file is readable by the user alone, so only the user's own programs (a
// second copy, a script) learn the key that the loopback interface asks
// for.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "sockets/records.h"

namespace kelvorn {

class Discovery;

struct Instance {
  std::int64_t pid = 0;
  int port = 0;
  std::string key;
};

// "instance-P.json".
std::string instanceFileName(int port);

// The file's text: {"pid":N,"port":P,"key":"..."}.
std::string instanceText(const Instance& inst);

// Writes the file for inst.port, replacing any earlier one. On Linux it has
// mode 0600 from its creation: a temporary file made with O_EXCL, then
// renamed into place. On Windows the data folder's own access list keeps
// it to the user.
std::expected<void, std::string> writeInstanceFile(const std::string& dataDir,
                                                   const Instance& inst);

// The file for the port, when it exists, holds a well-formed record and
// only this user could have written it (readPrivateFile).
std::optional<Instance> readInstanceFile(const std::string& dataDir, int port);

// Removes the file for the port, but only while it still names pid (a
// later copy on the same port may have replaced it).
void removeInstanceFile(const std::string& dataDir, int port, std::int64_t pid);

// Linux: a SIGINT, SIGTERM or SIGHUP first removes the file (while it still
// holds text), then runs lastWords on a thread of its own (what must be
// written before the process ends), then ends the process as the signal
// would have; a second signal ends it without waiting for lastWords.
// Windows: only lastWords runs, on Ctrl+C, Ctrl+Break or the closing of the
// console Kelvorn was started from.
void removeInstanceFileOnSignals(const std::string& dataDir, const std::string& text, int port,
                                 std::function<void()> lastWords = {});

// The address of the page with the key in its fragment:
// http://127.0.0.1:P/#k=KEY.
std::string windowAddress(int port, const std::string& key);

// When a Kelvorn with this key answers a keyed GET /api/ping on the port
// within the limit: the process ID of its window's browser (its
// "browserPid", 0 when it has none); otherwise nothing.
std::optional<std::int64_t> pingWithKey(int port, const std::string& key,
                                        std::chrono::milliseconds limit);

// Brings the window of the browser process pid forward (restoring it when
// minimised), as the second start may: the user just started it. Windows:
// the process's visible top-level window. Linux: the first main window of
// the window manager's client list whose _NET_WM_PID is pid, which the
// window manager is asked to activate (_NET_ACTIVE_WINDOW); false without
// DISPLAY or libX11, when the window manager does not offer that request,
// or when the X server does not answer within 3 s. False when there is no
// such window.
bool bringWindowForward(std::int64_t pid);

// This process's ID.
std::int64_t currentPid();

// Whether pid is a live process of this user running this program's own
// image (Linux: /proc/PID/exe, its " (deleted)" mark aside after an
// upgrade, and the owner of /proc/PID; Windows: the image path and the
// user of the process's token).
bool runsThisProgram(std::int64_t pid);

// Whether a listening socket of PID 0 may still be the user's copy: only
// under Wine (core/platform.h), which reports 0 for every socket. Linux
// names the owner of every socket the user's own processes hold, and
// Windows every owner, so there PID 0 is someone else's.
bool unknownSocketOwnerPasses();

// Whether the TCP listeners on the port in records all belong to pid, and
// there is at least one (an owner of PID 0 counts as pid when
// unknownOwnerPasses).
bool portHeldBy(std::span<const SocketRecord> records, int port, std::int64_t pid,
                bool unknownOwnerPasses);

// The user's own running copy on the port, from its instance file: a file
// only this user could have written, naming a live process of this program
// that holds the port's listening sockets. Nothing is sent to the port to
// find out, so a stranger there never learns a key.
std::optional<Instance> ownRunningCopy(Discovery& discovery, const std::string& dataDir, int port);

// The road of a copy that could not bind its port: when the port is held by
// the user's own running copy (ownRunningCopy) that answers with its key,
// a headless start prints that copy's keyed address as its first line, any
// other brings that copy's window forward or, when there is none, opens one
// on its address (through a window page, desktop/browser.h), and 0 is
// returned; otherwise (another
// user's Kelvorn, another program, a stale or planted file) the port is
// reported as taken and 1 returned.
int joinRunningCopy(Discovery& discovery, const std::string& dataDir, int port, bool headless);

// The keyed address as the first line of standard output (the parent's
// console when there is no handle), ending in LF alone on every platform:
// where a headless start tells the caller the page is.
void printAddressLine(const std::string& address);

}  // namespace kelvorn
