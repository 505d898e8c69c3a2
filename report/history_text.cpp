#include "report/history_text.h"

#include <ctime>

#include "core/clock.h"
#include "core/text.h"

namespace kelvorn {

namespace {

void appendTime(std::string& out, std::int64_t t) {
  const std::tm tm = localTime(static_cast<std::time_t>(t));
  char when[32];
  const std::size_t n = std::strftime(when, sizeof when, "%Y/%m/%d %H:%M:%S", &tm);
  out.append(when, n);
}

}  // namespace

std::string historyText(const std::vector<Event>& events, int port) {
  std::string out;
  for (const Event& e : events) {
    if (port != 0 && e.Port != port) continue;
    appendTime(out, e.Time);
    out += ' ';
    out += terminalSafe(e.Level);
    out += ' ';
    out += terminalSafe(e.Text);
    if (e.Count > 1) {
      out += " (" + std::to_string(e.Count) + " times since ";
      appendTime(out, e.First);
      out += ')';
    }
    out += '\n';
  }
  return out;
}

}  // namespace kelvorn
