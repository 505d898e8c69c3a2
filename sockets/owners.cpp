#include "sockets/owners.h"

#include <algorithm>

#include "core/text.h"
#include "project/project.h"

namespace kelvorn {

void OwnerMemory::endCycle() {
  std::sort(seen_.begin(), seen_.end());
  const auto prune = [this](auto& known) {
    for (auto it = known.begin(); it != known.end();) {
      it = std::binary_search(seen_.begin(), seen_.end(), it->first) ? std::next(it)
                                                                     : known.erase(it);
    }
  };
  prune(projects_);
  prune(readable_);
  seen_.clear();
}

void describeOwners(std::vector<Listener>& listeners, std::span<const std::uint32_t> pids,
                    DetailSource& source,
                    const std::unordered_map<std::uint32_t, std::string>& commandLines,
                    const ServiceNames& services, OwnerMemory& memory, const std::string& home) {
  struct Owner {
    std::string cwd, project, parentName;
    std::uint32_t parent = 0;
  };
  std::unordered_map<std::uint32_t, Owner> owners;
  owners.reserve(pids.size());
  const Parents parents = source.parents(pids);
  // Listeners of one process share its details: the first row of each
  // process gives its start time and program.
  for (const Listener& l : listeners) {
    if (l.PID <= 0 || l.PID > 0xFFFFFFFF || l.OwnerEnded) continue;
    const auto pid = static_cast<std::uint32_t>(l.PID);
    auto [it, fresh] = owners.try_emplace(pid);
    if (!fresh) continue;
    Owner& o = it->second;
    const bool readable = memory.folderReadable(pid, l.StartTime, [&] {
      return source.mayReadWorkingFolder(pid, services.contains(pid));
    });
    if (readable) o.cwd = validUtf8(source.workingFolder(pid));
    // The lookup may outlive this call (a late one runs to its end on its
    // own): it holds copies, never references.
    o.project = memory.project(
        pid, l.StartTime,
        [cwd = o.cwd, program = l.Process, home, owner = source.account(pid)] {
          return projectName(cwd, program, home, owner);
        });
    if (auto p = parents.find(pid); p != parents.end() && p->second.pid != 0) {
      o.parent = p->second.pid;
      o.parentName = validUtf8(p->second.program);
      // A watcher written for a runtime runs as that runtime: its script
      // says which one it is.
      if (isRuntime(p->second.program)) {
        auto known = commandLines.find(o.parent);
        std::string script =
            scriptName(known != commandLines.end() ? known->second : source.commandLine(o.parent));
        if (!script.empty()) o.parentName = validUtf8(script);
      }
    }
  }
  memory.endCycle();
  for (Listener& l : listeners) {
    auto it = owners.find(static_cast<std::uint32_t>(l.PID));
    if (l.PID <= 0 || l.OwnerEnded || it == owners.end()) continue;
    l.Cwd = it->second.cwd;
    l.Project = it->second.project;
    l.ParentPID = it->second.parent;
    l.ParentName = it->second.parentName;
  }
}

}  // namespace kelvorn
