#include "app/start_problem.h"

#include "core/text.h"
#include "sockets/discovery.h"
#include "why/check.h"

namespace kelvorn {

std::string startProblemText(const std::string& first, const WhyAnswer& why, int freePort) {
  std::string out = first + "\n";
  // Kelvorn binds 127.0.0.1 only: what stands in its way is there.
  for (const WhyAddress& a : why.addresses) {
    if (a.addr != "127.0.0.1") continue;
    for (const WhyReason& r : a.reasons) {
      if (r.kind == "listener" && !r.process.empty()) {
        out += "It is held by " + terminalSafe(r.process) + " (PID " + std::to_string(r.pid) + ").\n";
        break;
      }
      // The range that holds the port; the first line already names the
      // unprivileged limit.
      if (r.kind == "excluded") out += r.text + "\n";
    }
  }
  if (freePort != 0) {
    const std::string p = std::to_string(freePort);
    out += "Port " + p + " is free: start Kelvorn with -port " + p + ".\n";
  }
  out.pop_back();
  return out;
}

std::string explainStartProblem(const std::string& first, int port, Discovery& discovery) {
  const WhyAnswer why =
      checkPort(port, Protocol::TCP, [&discovery] { return discovery.listeners(); });
  return startProblemText(first, why, freePortAfter(port));
}

}  // namespace kelvorn
