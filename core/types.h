// The records that cross subsystem boundaries: what discovery finds, what a
// probe learns, the rows and events the page shows, and the snapshot that
// carries them. JSON keys and their order are part of the page's contract and
// live beside the records in core/json.cpp.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace kelvorn {

// The version comes from the build (the CMake project version), the one
// place it is written.
inline constexpr const char* kVersion = KELVORN_VERSION;

// Whole Unix seconds of 0001-01-01 00:00:00 UTC: "no scan has ended yet".
inline constexpr std::int64_t kNoScanYet = -62135596800;

// What earlier scans learned of a TCP row's web attempts, per process and
// port (see scan/monitor.h).
enum class WebPast {
  Unknown,   // nothing remembered: both attempts are made, as for a new row
  Answered,  // answered HTTP in an earlier scan: tried every scan
  NoHttp,    // the attempts found no HTTP a short while ago: not repeated yet
};

// One listening socket, merged over address families (see sockets/records.h).
struct Listener {
  std::string Proto;  // "TCP" or "UDP"
  std::string Addr;   // bind address(es), joined with ", "
  int Port = 0;
  std::int64_t PID = 0;
  std::string Process;  // executable file name
  std::string Path;     // full image path, empty when unknown
  // The interface (zone) of a link-local IPv6 address, which dialling it
  // needs; 0 for every other address. Never shown or written out.
  std::uint32_t Scope = 0;
  // What else discovery learns about the socket and its owner. Written
  // after the row's "firstSeen", in this order.
  std::string Exposure;  // "local", "network" or "all"; empty when unknown
  std::string Cmdline;   // the owner's command line, empty when unreadable
  std::string Services;  // services running in the owner, joined with ", "
  int Clients = 0;       // established connections to a TCP listener
  // Who the owner is beyond its program name: its working folder, the
  // project that folder belongs to, and the process that started it. Empty
  // or 0 when unknown; written after the row's "sharedWith", in this order,
  // with the probe's certificate after them.
  std::string Cwd;
  std::string Project;
  std::int64_t ParentPID = 0;
  std::string ParentName;
  // Set by the monitor before the row is probed; never shown or written
  // out.
  WebPast Web = WebPast::Unknown;
  // The end of the scan's time for probing: a check that could not end by
  // then is not begun (Probe::Deferred). Set by the monitor; never shown or
  // written out.
  std::chrono::steady_clock::time_point ProbeBy = std::chrono::steady_clock::time_point::max();
  // When the owning process started (sockets/start_time.h), 0 when unknown:
  // ending the process checks that its ID has not passed to another one
  // since. Never shown or written out.
  std::uint64_t StartTime = 0;
  // The process that opened the socket has ended (sockets/records.h,
  // ownerMayHaveBound): PID is the table's, and Process, Path and the
  // other owner details stay empty, since the process running under that
  // ID now is not the owner. Rows show "opened by a process that has
  // ended", and End is refused. Never written out: a row with a PID and no
  // process reads the same.
  bool OwnerEnded = false;
};

// What checking one socket found out.
struct Probe {
  std::string Health;  // "ok", "slow", "warn", "down" or "n/a"
  std::int64_t LatencyMs = 0;
  std::string Service;
  std::string Kind;  // "web", "industrial", "database", "remote", "system", "other", "udp"
  std::string Title;
  int Status = 0;  // HTTP status, 0 when none
  std::string Server;
  std::string URL;
  std::string Note;
  // The leaf certificate of the row's HTTPS answer; empty when the HTTPS
  // attempt got no TLS handshake. Written as the row's "cert".
  struct Certificate {
    std::string Subject;  // the subject's common name, else its whole name
    std::string Issuer;   // likewise for the issuer
    std::int64_t Expires = 0;  // notAfter, in Unix seconds
    bool SelfSigned = false;   // subject and issuer names are equal
    bool empty() const { return Subject.empty() && Issuer.empty() && Expires == 0; }
  } Cert;
  // The scan's time for probing ran out before the connection check, or a
  // web attempt, could be made: the monitor keeps the row's last facts and
  // asks it first in the next scan. Never written out.
  bool Deferred = false;
};

// The note of a TCP row whose web attempts the scan had no time left for,
// and which has no earlier answer to show.
inline constexpr const char* kWebCheckDeferred = "Port open, web check in a later scan";
// The note of a TCP row that the scan had no time left to check at all and
// that was never checked before; its health is "n/a".
inline constexpr const char* kNotCheckedYet = "Not checked yet: the scan ran out of time";

// The note of a web app that answered HTTP in an earlier scan and now lets
// both web attempts time out without a byte: the row is "down".
inline constexpr const char* kNoHttpAnswer = "no HTTP answer";

// Another owner of a row's protocol and port, on other addresses (see
// scan/sharing.h).
struct Sharer {
  std::int64_t PID = 0;
  std::string Process;
  std::string Addr;
};

struct Row {
  Listener listener;
  Probe probe;
  bool System = false;
  std::int64_t FirstSeen = 0;
  // Written after the listener's "clients"; empty unless another program
  // holds the same protocol and port on other addresses.
  std::vector<Sharer> SharedWith;
};

struct Event {
  std::int64_t Time = 0;
  std::string Level;  // "info", "warn" or "alert"
  std::string Text;
  // What the event is about, written after the three above in this order.
  // Kind is one of "first-scan", "new", "gone", "restarted", "down",
  // "errors", "healthy", "exposed", "shared", "cert-expiring" and
  // "cert-expired". The row's
  // protocol, port, process ID and program are "", 0, 0 and "" for an event
  // about no single row.
  std::string Kind;
  std::string Proto;
  int Port = 0;
  std::int64_t PID = 0;
  std::string Process;
  // Logged but not to be sounded, notified or counted as unread.
  bool Quiet = false;
  // Loaded from an earlier run's history: already seen.
  bool Read = false;
  // A line of the history may stand for several repeats of one port and
  // kind (history/event_history.h): how many (0 for a single event) and the
  // time of the first of them. Written after "read", and only when Count is
  // not 0.
  std::int64_t Count = 0;
  std::int64_t First = 0;
};

struct Snapshot {
  std::vector<Row> Rows;
  std::vector<Event> Events;
  std::int64_t LastScan = kNoScanYet;
  std::int64_t ScanMs = 0;
  bool Scanning = false;
  std::string Error;
  std::string Host;
};

}  // namespace kelvorn
