#include "report/history_text.h"

#include <ctime>

#include "core/clock.h"
#include "core/text.h"

namespace kelvorn {

std::string historyText(const std::vector<Event>& events, int port) {
  std::string out;
  for (const Event& e : events) {
    if (port != 0 && e.Port != port) continue;
    const std::tm tm = localTime(static_cast<std::time_t>(e.Time));
    char when[32];
    const std::size_t n = std::strftime(when, sizeof when, "%Y/%m/%d %H:%M:%S", &tm);
    out.append(when, n);
    out += ' ';
    out += terminalSafe(e.Level);
    out += ' ';
    out += terminalSafe(e.Text);
    out += '\n';
  }
  return out;
}

}  // namespace kelvorn
