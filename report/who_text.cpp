#include "report/who_text.h"

#include "core/text.h"
#include "sockets/records.h"

namespace kelvorn {
namespace {

// Values start in one column, two spaces after the longest label
// ("working folder").
constexpr std::size_t kValueColumn = 16;

void line(std::string& out, const char* label, std::string_view value) {
  out += "  ";
  out += label;
  out.append(kValueColumn - std::string_view(label).size(), ' ');
  out += value.empty() ? std::string("-") : terminalSafe(value);
  out += '\n';
}

std::string health(const Row& r) {
  std::string h = r.probe.Health;
  if (r.listener.Proto == "TCP" && (h == "ok" || h == "slow" || h == "warn")) {
    h += ", " + std::to_string(r.probe.LatencyMs) + " ms";
  }
  if (!r.probe.Note.empty()) h += ", " + r.probe.Note;
  return h;
}

// The process of a socket whose owner could not be read, as the page shows
// it with its tooltip.
constexpr std::string_view kAnotherAccount =
    "(another account); Kelvorn run as root can name it";

// The exposure in the page's words; the JSON keeps the short values.
std::string_view exposureWords(std::string_view exposure) {
  if (exposure == "local") return "this computer only";
  if (exposure == "all") return "all networks";
  if (exposure == "network") return "one network";
  return exposure;
}

// "nodemon (PID 4100)"; empty when the parent is unknown.
std::string startedBy(const Listener& l) {
  if (l.ParentPID <= 0) return {};
  const std::string pid = "PID " + std::to_string(l.ParentPID);
  return l.ParentName.empty() ? pid : l.ParentName + " (" + pid + ")";
}

}  // namespace

std::string whoText(const std::vector<Row>& rows) {
  std::string out;
  for (const Row& r : rows) {
    const Listener& l = r.listener;
    if (!out.empty()) out += '\n';
    out += l.Proto + " port " + std::to_string(l.Port) + "\n";
    line(out, "address", l.Addr);
    line(out, "exposure", exposureWords(l.Exposure));
    line(out, "pid", std::to_string(l.PID));
    line(out, "process", ownerUnreadable(l) ? kAnotherAccount
                         : openerEnded(l)   ? std::string_view(kOpenerEndedText)
                                            : std::string_view(l.Process));
    line(out, "path", l.Path);
    line(out, "command line", l.Cmdline);
    line(out, "services", l.Services);
    line(out, "clients", std::to_string(l.Clients));
    line(out, "working folder", l.Cwd);
    line(out, "project", l.Project);
    line(out, "started by", startedBy(l));
    line(out, "service", r.probe.Service);
    line(out, "health", health(r));
    line(out, "title", r.probe.Title);
  }
  return out;
}

std::string nobodyText(int port) {
  const std::string n = std::to_string(port);
  return "Nothing listens on port " + n + ".\nRun kelvorn -why " + n +
         " to see why a program cannot use it.\n";
}

}  // namespace kelvorn
