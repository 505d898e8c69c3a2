#include "sockets/discovery.h"

#include <mutex>
#include <optional>
#include <unordered_map>

#include "sockets/client_counts.h"
#include "sockets/details.h"
#include "sockets/owners.h"
#include "sockets/start_time.h"

namespace kelvorn {

std::expected<std::vector<Listener>, std::string> listListeners(SocketSource& source) {
  // One process often owns many sockets (a server with a thousand ports):
  // its path and name are looked up once per discovery, not once per row,
  // and only for the processes that own a socket.
  std::unordered_map<std::uint32_t, std::string> paths, names;
  const auto once = [](std::unordered_map<std::uint32_t, std::string>& seen, auto ask) {
    return [&seen, ask](std::uint32_t pid) {
      auto [it, fresh] = seen.try_emplace(pid);
      if (fresh) it->second = ask(pid);
      return it->second;
    };
  };
  const ProcessLookup path =
      once(paths, [&](std::uint32_t pid) { return source.processPath(pid); });
  const ProcessLookup name =
      once(names, [&](std::uint32_t pid) { return source.processName(pid); });
  std::unordered_map<std::uint32_t, std::uint64_t> starts;
  const StartLookup started = [&](std::uint32_t pid) {
    auto [it, fresh] = starts.try_emplace(pid);
    if (fresh) it->second = source.startTime(pid);
    return it->second;
  };
  std::vector<std::vector<SocketRecord>> lists;
  std::size_t count = 0;
  for (Family family : {Family::IPv4, Family::IPv6}) {
    for (Protocol proto : {Protocol::TCP, Protocol::UDP}) {
      // A list that cannot be read drops out; the others still count.
      if (auto list = source.sockets(proto, family)) {
        count += list->size();
        lists.push_back(std::move(*list));
      }
    }
  }
  // Only a machine none of whose lists could be read is a failure: lists
  // that were read and hold nothing mean that nothing listens (a fresh
  // container, a one-shot run with every service stopped), and the rows
  // that were there have gone.
  if (lists.empty()) return std::unexpected(std::string("could not read the Windows port tables"));
  // The rows go straight into their final array, which merging reuses.
  std::vector<Listener> all;
  all.reserve(count);
  for (const auto& list : lists) {
    for (const SocketRecord& r : list) {
      if (r.bound == 0 || r.pid == 0) {
        all.push_back(listenerOf(r, name, path));
        continue;
      }
      const std::uint64_t start = started(r.pid);
      if (!ownerMayHaveBound(start, r.bound)) {
        all.push_back(endedOwnerListener(r));
        continue;
      }
      Listener l = listenerOf(r, name, path);
      l.StartTime = start;
      all.push_back(std::move(l));
    }
  }
  return dedupe(std::move(all));
}

struct Discovery::Memory {
  std::mutex mu;
  // The counts of the last reading of the connection table, for the whole
  // run, and the projects found, for the processes still listening.
  ClientCounts counts;
  OwnerMemory owners;
};

Discovery::Discovery() : memory_(std::make_unique<Memory>()) {}
Discovery::~Discovery() = default;

std::optional<std::string> Discovery::describe(std::vector<Listener>& found) {
  // Kept with the row so that ending the process can tell whether its ID
  // still belongs to the process listed here; describing a process's
  // project needs it too.
  // A row whose opener has ended has no start time of its own: the process
  // under its ID now is another one.
  std::unordered_map<std::uint32_t, std::uint64_t> started;
  for (Listener& l : found) {
    if (l.OwnerEnded) {
      l.StartTime = 0;
      continue;
    }
    const auto pid = static_cast<std::uint32_t>(l.PID);
    auto [it, fresh] = started.try_emplace(pid);
    if (fresh) it->second = l.StartTime != 0 ? l.StartTime : processStartTime(pid);
    l.StartTime = it->second;
  }
  std::lock_guard lock(memory_->mu);
  return kelvorn::describe(found, *systemDetails(), memory_->counts, memory_->owners);
}

std::expected<std::vector<Listener>, std::string> Discovery::listeners(std::string* problem) {
  auto found = undescribed();
  if (found) {
    std::optional<std::string> told = describe(*found);
    if (told && problem) *problem = std::move(*told);
  }
  return found;
}

std::expected<std::vector<Listener>, std::string> Discovery::listenersOn(int port) {
  auto all = undescribed();
  if (!all) return all;
  std::vector<Listener> mine;
  for (Listener& l : *all) {
    if (l.Port == port) mine.push_back(std::move(l));
  }
  describe(mine);
  return mine;
}

std::expected<std::vector<Listener>, std::string> Discovery::undescribed() {
  return listListeners(*systemSockets());
}

std::expected<std::vector<SocketRecord>, std::string> Discovery::tcpListeners(Family family) {
  return systemSockets()->sockets(Protocol::TCP, family);
}

std::expected<std::vector<ClientConnection>, std::string> Discovery::connectionsTo(int port) {
  auto table = connectionsOfPort(port);
  if (!table) return std::unexpected(std::move(table.error()));
  auto source = systemSockets();
  return kelvorn::connectionsTo(
      port, *table, [&](std::uint32_t pid) { return source->processName(pid); },
      [&](std::uint32_t pid) { return source->processPath(pid); },
      [&](std::uint32_t pid) { return source->startTime(pid); });
}

std::string Discovery::processName(std::uint32_t pid) {
  return systemSockets()->processName(pid);
}

std::string Discovery::processPath(std::uint32_t pid) {
  return systemSockets()->processPath(pid);
}

}  // namespace kelvorn
