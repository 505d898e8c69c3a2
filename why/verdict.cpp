#include "why/verdict.h"

#include <algorithm>
#include <string_view>


namespace kelvorn {
namespace {

bool isIPv6(std::string_view addr) { return addr.find(':') != std::string_view::npos; }
bool isWildcard(std::string_view addr) { return addr == "0.0.0.0" || addr == "::" || addr == "*"; }

// Whether a socket bound to held keeps a bind to want from succeeding: the
// same address, a wildcard of the same family on either side, or a dual-stack
// "::" against any IPv4 address.
bool overlaps(std::string_view held, std::string_view want) {
  if (held == want) return true;
  if (isIPv6(held) != isIPv6(want)) return held == "::" || want == "::";
  return isWildcard(held) || isWildcard(want);
}

bool anyOverlap(const Listener& l, std::string_view want) {
  std::string_view all = l.Addr;
  while (!all.empty()) {
    std::size_t comma = all.find(',');
    std::string_view one = all.substr(0, comma);
    while (!one.empty() && one.front() == ' ') one.remove_prefix(1);
    while (!one.empty() && one.back() == ' ') one.remove_suffix(1);
    if (overlaps(one, want)) return true;
    if (comma == std::string_view::npos) break;
    all.remove_prefix(comma + 1);
  }
  return false;
}

std::string rangeText(const PortRange& r) {
  return r.first == r.last ? std::to_string(r.first)
                           : std::to_string(r.first) + "-" + std::to_string(r.last);
}

std::string processName(const Listener& l) {
  return l.Process.empty() ? std::string("an unnamed process") : l.Process;
}

WhyReason unchecked(const std::string& what, const std::string& error) {
  return {"unchecked", "Could not check " + what + ": " + error + ".", 0, ""};
}

}  // namespace

WhyAnswer judgePort(const PortFacts& f) {
  WhyAnswer a;
  a.port = f.port;
  a.proto = f.proto;
  const std::string n = std::to_string(f.port);
  const std::string proto = protocolName(f.proto);

  std::vector<WhyReason> notes;
  std::vector<WhyReason> failures;
  if (!f.listeners) failures.push_back(unchecked("the listening sockets", f.listeners.error()));

  bool httpReserved = false;
  if (f.urlReservations) {
    if (!*f.urlReservations) {
      failures.push_back(unchecked("the URL reservations of the Windows HTTP service",
                                   f.urlReservations->error()));
    } else {
      for (const std::string& url : **f.urlReservations) {
        httpReserved = true;
        notes.push_back({"http-service",
                         "The URL " + url + " is reserved for the Windows HTTP service, "
                         "which answers on port " + n + " for programs that register it.",
                         0, ""});
      }
    }
  }
  bool inDynamic = false;
  if (f.dynamicRange) {
    if (!*f.dynamicRange) {
      failures.push_back(unchecked("the dynamic port range", f.dynamicRange->error()));
    } else if (f.port >= (*f.dynamicRange)->first && f.port <= (*f.dynamicRange)->last) {
      inDynamic = true;
      notes.push_back({"ephemeral",
                       "Port " + n + " lies in the dynamic range " + rangeText(**f.dynamicRange) +
                           ": outgoing connections may take it at any moment.",
                       0, ""});
    }
  }
  if (f.reserved) {
    if (!*f.reserved) {
      failures.push_back(unchecked("ip_local_reserved_ports", f.reserved->error()));
    } else if (**f.reserved) {
      notes.push_back({"reserved",
                       "Port " + n + " is in net.ipv4.ip_local_reserved_ports: that only keeps "
                       "automatic port choice away from it, and is no obstacle to binding it.",
                       0, ""});
    }
  }
  int lingering = 0;
  if (f.timeWait) {
    if (!*f.timeWait) {
      failures.push_back(unchecked("the TIME_WAIT sockets", f.timeWait->error()));
    } else {
      lingering = **f.timeWait;
    }
  }
  bool lowPort = false;
  if (f.unprivilegedStart) {
    if (!*f.unprivilegedStart) {
      failures.push_back(unchecked("net.ipv4.ip_unprivileged_port_start", f.unprivilegedStart->error()));
    } else if (f.port < **f.unprivilegedStart) {
      if (f.mayBindLow && !*f.mayBindLow) {
        failures.push_back(unchecked("the capability to bind low ports", f.mayBindLow->error()));
      } else if (!f.mayBindLow || !**f.mayBindLow) {
        lowPort = true;
      }
    }
  }
  if (f.excluded4 && !*f.excluded4) {
    failures.push_back(unchecked("the excluded IPv4 port ranges", f.excluded4->error()));
  }
  if (f.excluded6 && !*f.excluded6) {
    failures.push_back(unchecked("the excluded IPv6 port ranges", f.excluded6->error()));
  }

  const Listener* firstHolder = nullptr;
  bool excluded = false;
  bool timeWaitBlocks = false;
  bool anyBusy = false;
  a.free = true;
  for (std::size_t i = 0; i < kWhyAddresses.size(); ++i) {
    WhyAddress w;
    w.addr = kWhyAddresses[i];
    const BindResult bind = f.binds[i];
    w.available = bind != BindResult::Unavailable;
    w.free = bind == BindResult::Free;
    if (!w.available) {
      a.addresses.push_back(std::move(w));
      continue;
    }
    if (!w.free) {
      a.free = false;
      anyBusy = true;
      if (f.listeners) {
        for (const Listener& l : *f.listeners) {
          if (!anyOverlap(l, w.addr)) continue;
          if (!firstHolder) firstHolder = &l;
          w.reasons.push_back({"listener",
                               "Held by " + processName(l) + " (PID " + std::to_string(l.PID) +
                                   ") listening on " + l.Addr + " port " + n + ".",
                               l.PID, l.Process});
          if (f.windows && l.PID == 4) {
            w.reasons.push_back({"http-service",
                                 "PID 4 is the Windows HTTP service: it answers on port " + n +
                                     " for a registered URL.",
                                 0, ""});
          }
        }
      }
      const auto& ranges = isIPv6(w.addr) ? f.excluded6 : f.excluded4;
      if (ranges && *ranges) {
        for (const PortRange& r : **ranges) {
          if (f.port < r.first || f.port > r.last) continue;
          excluded = true;
          w.reasons.push_back(
              {"excluded",
               "Port " + n + " lies in the excluded range " + rangeText(r) +
                   (r.administered ? ", set by an administrator." :
                                     ": WSL2, Hyper-V or Docker usually set it, and it may move "
                                     "at the next restart."),
               0, ""});
        }
      }
      if (lowPort) {
        w.reasons.push_back({"unprivileged",
                             "Port " + n + " is below net.ipv4.ip_unprivileged_port_start (" +
                                 std::to_string(**f.unprivilegedStart) +
                                 ") and this user lacks the capability to bind it.",
                             0, ""});
      }
    }
    if (lingering > 0 && (!w.free || !f.windows)) {
      const std::string count = std::to_string(lingering) +
                                (lingering == 1 ? " socket lingers" : " sockets linger") +
                                " in TIME_WAIT on port " + n;
      if (w.free) {
        // Linux lets a server with SO_REUSEADDR bind over them, as the
        // check's own bind just did.
        w.reasons.push_back(
            {"time-wait", count + ": a server setting SO_REUSEADDR can bind it all the same.", 0,
             ""});
      } else {
        // On Windows a server must wait unless it reuses the address on
        // purpose; on Linux the bind fails when the program that left them
        // did not set SO_REUSEADDR itself.
        timeWaitBlocks = true;
        w.reasons.push_back({"time-wait",
                             count + ": a server must wait for them to close unless it sets "
                                     "SO_REUSEADDR deliberately.",
                             0, ""});
      }
    }
    w.reasons.insert(w.reasons.end(), notes.begin(), notes.end());
    w.reasons.insert(w.reasons.end(), failures.begin(), failures.end());
    a.addresses.push_back(std::move(w));
  }

  if (!anyBusy) {
    a.advice = proto + " port " + n + " is free: a program can use it.";
  } else if (firstHolder) {
    a.advice = "Free it with kelvorn -who " + n + " and by ending " + processName(*firstHolder) +
               " (PID " + std::to_string(firstHolder->PID) + "), or use another port.";
  } else if (excluded || lowPort || httpReserved) {
    a.advice = "Use another port.";
  } else if (timeWaitBlocks) {
    a.advice = "Wait 60 s for the lingering connections to close, or use another port.";
  } else if (inDynamic) {
    a.advice = "Use another port, outside the dynamic range.";
  } else {
    a.advice = "Use another port.";
  }
  return a;
}

}  // namespace kelvorn
