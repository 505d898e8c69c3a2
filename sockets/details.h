// What Kelvorn tells about a listener beyond its socket: who can reach it
// (exposure), which command runs behind it, which services live in its
// process, and how many clients are connected. The platform layers only
// fetch; the rules here are plain code, tested on every platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/types.h"

namespace kelvorn {

// One established TCP connection, seen from its local end.
struct EstablishedConnection {
  std::uint8_t addr[16] = {};  // network byte order; 4 bytes used for IPv4
  bool v6 = false;
  int port = 0;
  std::uint8_t remote[16] = {};  // the other end, likewise
  int remotePort = 0;
  // The process holding the local end; 0 when unknown or not asked.
  std::uint32_t pid = 0;
  // When the local end was bound, in the clock of processStartTime
  // (sockets/start_time.h); 0 when the platform does not tell.
  std::uint64_t bound = 0;
};

using ServiceNames = std::unordered_map<std::uint32_t, std::string>;

// The process that started another one: its ID and its program name as
// rows show it ("node", "nodemon.exe").
struct ParentProcess {
  std::uint32_t pid = 0;
  std::string program;
};
using Parents = std::unordered_map<std::uint32_t, ParentProcess>;

// What the operating system supplies. One implementation per platform
// (sockets/linux, sockets/win). Every call may fail quietly: a process that
// ended or cannot be opened simply has nothing to tell.
class DetailSource {
 public:
  virtual ~DetailSource() = default;
  // The process's command line as one text (arguments already joined the
  // platform's way), possibly with invalid UTF-8; empty when unreadable.
  virtual std::string commandLine(std::uint32_t pid) = 0;
  // The services running in each of these processes, names joined with
  // ", ". Processes without a service are left out.
  virtual ServiceNames services(std::span<const std::uint32_t> pids) = 0;
  // Every established TCP connection of this computer, IPv4 and IPv6, or
  // why they could not be read.
  virtual std::expected<std::vector<EstablishedConnection>, std::string> connections() = 0;
  // The process's working folder as a full path; empty when unreadable (no
  // right to look, or the process ended). Asked only where
  // mayReadWorkingFolder allowed it.
  virtual std::string workingFolder(std::uint32_t pid) = 0;
  // Whether the working folder may be read at all. Windows keeps it in the
  // process's memory, and reading other processes' memory is what
  // credential thieves do (security software blocks and reports it): only
  // the user's own processes in the user's own session are read, never
  // the local security authority nor a process that runs services
  // (runsServices: services() named some for it). Linux reads a link the
  // kernel guards by itself, and allows every process.
  virtual bool mayReadWorkingFolder(std::uint32_t pid, bool runsServices) = 0;
  // The account the process runs as, whose files alone may name its
  // project (project/file_read.h). Linux: its effective user ID; nullopt
  // when unreadable, and always on Windows, which does not compare owners.
  virtual std::optional<std::uint32_t> account(std::uint32_t pid) = 0;
  // The parent of each of these processes that has one still running.
  // Windows hands a parent's ID on to new processes once it ends: a parent
  // that started after its child is not the parent and is left out.
  virtual Parents parents(std::span<const std::uint32_t> pids) = 0;
};

// A fresh source for this computer.
std::unique_ptr<DetailSource> systemDetails();

class ClientCounts;
class OwnerMemory;

// Fills Exposure, Cmdline, Services, Clients, Cwd, Project, ParentPID and
// ParentName of every listener; a listener whose opener has ended
// (Listener::OwnerEnded) gets its exposure and clients only. Each process is asked once, the service
// list, the parents and the connection table are read once, whatever the
// number of rows. Client counts go through counts (sockets/client_counts.h),
// which keeps them from one discovery to the next, and projects through
// owners (sockets/owners.h), which reads a process's project files once in
// its life; what the counts have for the log is returned.
std::optional<std::string> describe(std::vector<Listener>& listeners, DetailSource& source,
                                    ClientCounts& counts, OwnerMemory& owners);
// The same for one discovery on its own: a connection table that cannot be
// read leaves every count at 0.
std::optional<std::string> describe(std::vector<Listener>& listeners, DetailSource& source);

// Whether a process that started at parentBorn can be the parent of one
// that started at born (both as processStartTime reads them): Windows hands
// an ended parent's ID on to later processes, so a parent that started
// after its child is not its parent; one started in the same clock tick
// is. A start time that could not be read (0) proves nothing: no parent.
bool parentStartedFirst(std::uint64_t parentBorn, std::uint64_t born);

// "local" when every address is a loopback one, "all" when any is a
// wildcard, else "network"; empty for an empty list. addrs is the joined
// ", " text of a listener.
std::string exposureOf(std::string_view addrs);

// A command line ready to show: invalid UTF-8 as U+FFFD, the text after
// "#k=" (the key in the window's own address) hidden behind "…", and at
// most kCommandLineLimit bytes, cut at a character boundary.
inline constexpr std::size_t kCommandLineLimit = 1000;
std::string tidyCommandLine(std::string_view raw);

// The NUL-separated argument list of /proc/PID/cmdline as one line:
// arguments joined by spaces, an argument that is empty or holds a space, a
// tab or a double quote put in double quotes with " and \ escaped.
std::string joinArguments(std::string_view nulSeparated);

// The systemd service unit a process runs in, from the text of
// /proc/PID/cgroup ("ssh.service"); empty when the process belongs to no
// service (a login session, a user's application scope, a container).
std::string systemdUnit(std::string_view cgroupText);

// The effective user ID in the text of /proc/PID/status (the second number
// of its "Uid:" line); nullopt when the line is missing or malformed.
std::optional<std::uint32_t> effectiveUid(std::string_view statusText);

// Counts, for each TCP listener, the established connections whose local
// port is its port and whose local address one of its bind addresses
// covers: "::" every address, "0.0.0.0" every IPv4 address, any other
// address itself. UDP listeners keep 0.
void countClients(std::vector<Listener>& listeners, std::span<const EstablishedConnection> connections);

}  // namespace kelvorn
