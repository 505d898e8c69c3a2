#include "why/verdict.h"

#include <algorithm>
#include <string_view>

#include "sockets/records.h"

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

// Whether the user could end a holder: its program is known. (Windows
// names no program for PID 0, which only Wine reports as an owner.)
bool endable(const Listener& l, bool windows) {
  return l.PID > 0 && !l.Process.empty() && !ownerUnreadable(l, windows) && !openerEnded(l);
}

// "node (PID 434)", as the advice names a holder to end.
std::string named(const Listener& l) {
  return l.Process + " (PID " + std::to_string(l.PID) + ")";
}

// The sentence naming a holder of an address: another account's program as
// the table shows it, and a socket whose opener has ended by the table's ID.
std::string heldBy(const Listener& l, const std::string& port, bool windows) {
  if (ownerUnreadable(l, windows))
    return "Held by (another account) listening on " + l.Addr + " port " + port + ".";
  if (openerEnded(l)) {
    return "Held by a socket on " + l.Addr + " port " + port + ", " + kOpenerEndedText + " (PID " +
           std::to_string(l.PID) + ").";
  }
  if (l.Process.empty()) {
    return "Held by a program Windows does not name (PID " + std::to_string(l.PID) +
           ") listening on " + l.Addr + " port " + port + ".";
  }
  return "Held by " + named(l) + " listening on " + l.Addr + " port " + port + ".";
}

// "a", "a and b", "a, b and c".
std::string listed(const std::vector<std::string>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += i + 1 == items.size() ? " and " : ", ";
    out += items[i];
  }
  return out;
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

  // A listener on the port explains a failed bind by itself; the TIME_WAIT
  // sockets of its port are its own past connections (those of Kelvorn's
  // probes among them), and say nothing more.
  const bool listened = f.listeners && !f.listeners->empty();
  std::vector<const Listener*> holders;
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
          if (std::find(holders.begin(), holders.end(), &l) == holders.end()) holders.push_back(&l);
          w.reasons.push_back({"listener", heldBy(l, n, f.windows), l.PID, l.Process});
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
    // TIME_WAIT is a reason only where the bind failed and nothing else
    // explains it; where the bind succeeded it is at most a note (on Linux,
    // where a server without SO_REUSEADDR would still fail).
    const bool explained = !w.reasons.empty();
    if (lingering > 0 && !listened && (w.free ? !f.windows : !explained)) {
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

  // In the order of the rows, whichever address met them first.
  std::sort(holders.begin(), holders.end());
  for (const Listener* l : holders) a.holders.push_back({l->PID, l->Process, l->Addr});
  std::vector<std::string> toEnd;
  for (const Listener* l : holders) {
    if (!endable(*l, f.windows)) continue;
    std::string who = named(*l);
    if (std::find(toEnd.begin(), toEnd.end(), who) == toEnd.end()) toEnd.push_back(std::move(who));
  }
  if (!anyBusy) {
    a.advice = proto + " port " + n + " is free: a program can use it.";
  } else if (!holders.empty()) {
    // Every program holding a shared port; those no one can name here are
    // shown by -who, as the reasons above name them.
    a.advice = "Free it with kelvorn -who " + n +
               (toEnd.empty() ? std::string() : " and by ending " + listed(toEnd)) +
               ", or use another port.";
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
