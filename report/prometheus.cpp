#include "report/prometheus.h"

#include <cstdint>
#include <vector>

#include "core/text.h"

namespace kelvorn {
namespace {

struct Gauge {
  const char* name;
  const char* help;
};

constexpr Gauge kUp = {"kelvorn_listener_up",
                       "1 when the TCP listener accepts connections and answers (any health but "
                       "down: ok, slow or warn), else 0."};
constexpr Gauge kLatency = {"kelvorn_listener_latency_seconds",
                            "Seconds the TCP listener took to accept a connection."};
constexpr Gauge kClients = {"kelvorn_listener_clients",
                            "Established connections to the TCP listener."};
constexpr Gauge kDuration = {"kelvorn_scan_duration_seconds", "Seconds the scan took."};
constexpr Gauge kError = {"kelvorn_scan_error",
                          "1 when the socket tables could not be read, else 0."};

void header(std::string& out, const Gauge& g) {
  out += "# HELP ";
  out += g.name;
  out += ' ';
  out += g.help;
  out += "\n# TYPE ";
  out += g.name;
  out += " gauge\n";
}

// Whole milliseconds as seconds, exactly: "0.003", "1.25", "0".
std::string seconds(std::int64_t ms) {
  if (ms < 0) ms = 0;
  std::string out = std::to_string(ms / 1000);
  if (const std::int64_t frac = ms % 1000; frac != 0) {
    std::string digits = std::to_string(1000 + frac).substr(1);
    while (digits.back() == '0') digits.pop_back();
    out += '.' + digits;
  }
  return out;
}

std::string labels(const Row& r) {
  const Listener& l = r.listener;
  std::string out = "{proto=\"" + labelValue(l.Proto) + "\",port=\"" + std::to_string(l.Port) +
                    "\",pid=\"" + std::to_string(l.PID) + "\",process=\"" + labelValue(l.Process) +
                    "\",service=\"" + labelValue(r.probe.Service) + "\",kind=\"" +
                    labelValue(r.probe.Kind) + "\",exposure=\"" + labelValue(l.Exposure) + "\"}";
  return out;
}

}  // namespace

std::string labelValue(std::string_view text) {
  const std::string valid = validUtf8(text);
  std::string out;
  out.reserve(valid.size());
  for (char c : valid) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string prometheusText(const Snapshot& s) {
  std::vector<std::pair<const Row*, std::string>> tcp;
  for (const Row& r : s.Rows) {
    if (r.listener.Proto == "TCP") tcp.emplace_back(&r, labels(r));
  }
  std::string out;
  header(out, kUp);
  for (const auto& [r, l] : tcp) {
    // A server that answers with an error (warn) is still up: it accepts
    // connections and answers.
    const std::string& h = r->probe.Health;
    const bool up = h == "ok" || h == "slow" || h == "warn";
    out += std::string(kUp.name) + l + (up ? " 1\n" : " 0\n");
  }
  header(out, kLatency);
  for (const auto& [r, l] : tcp) {
    out += std::string(kLatency.name) + l + " " + seconds(r->probe.LatencyMs) + "\n";
  }
  header(out, kClients);
  for (const auto& [r, l] : tcp) {
    out += std::string(kClients.name) + l + " " + std::to_string(r->listener.Clients) + "\n";
  }
  header(out, kDuration);
  out += std::string(kDuration.name) + " " + seconds(s.ScanMs) + "\n";
  header(out, kError);
  out += std::string(kError.name) + (s.Error.empty() ? " 0\n" : " 1\n");
  return out;
}

}  // namespace kelvorn
