// The connection probe and the probe stage of a scan cycle.
#include "probe/probe.h"

#include "core/text.h"
#include "probe/catalogue.h"
#include "probe/concat.h"

#include "probe/connect.h"
#include "probe/web_probe.h"

namespace kelvorn {

namespace {

// The note of a web answer that redirects where Kelvorn does not follow:
// where it leads, cut to a length a note cell shows.
std::string redirectNote(std::string_view to) {
  constexpr std::size_t kShown = 100;
  std::string where = validUtf8(to.substr(0, kShown));
  if (to.size() > kShown) where += "...";
  return concat({"Redirects to ", where, " (not followed)"});
}

}  // namespace

std::string shortErr(std::string_view err) {
  if (err.find("refused") != std::string_view::npos) return "Connection refused";
  if (err.find("timeout") != std::string_view::npos) return "No answer (timed out)";
  return std::string(err.substr(0, 80));
}

Probe probeTCP(const std::string& host, int port, const std::string& process,
               std::chrono::milliseconds timeout, WebPast past,
               std::span<const Endpoint> addresses, std::chrono::steady_clock::time_point by) {
  Probe p;
  const KnownLookup known = lookupPort(port);
  p.Service = known.entry.Name;
  p.Kind = known.found ? known.entry.Kind : "other";
  if (std::string fromProcess = serviceFromProcess(process);
      !fromProcess.empty() && (p.Service.empty() || p.Kind == "web")) {
    p.Service = std::move(fromProcess);
  }

  const auto start = std::chrono::steady_clock::now();
  // A time-out counted from now that would pass the stage's end: not begun.
  const auto fits = [by](std::chrono::milliseconds takes) {
    const auto now = std::chrono::steady_clock::now();
    return by - now >= takes;
  };
  if (!fits(timeout)) {
    p.Health = "n/a";
    p.Note = kNotCheckedYet;
    p.Deferred = true;
    return p;
  }
  if (auto opened = connectAndClose(host, port, timeout, addresses); !opened) {
    p.Health = "down";
    p.Note = shortErr(opened.error());
    return p;
  }
  p.LatencyMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - start)
                    .count();
  p.Health = p.LatencyMs > 300 ? "slow" : "ok";

  if (known.found && known.entry.Passive) {
    p.Note = "Port open (connect-only check)";
    return p;
  }

  const bool httpsOnly = known.found && known.entry.Name == "HTTPS web";
  int attempts = 0, silent = 0;
  for (std::string_view scheme : {std::string_view("http"), std::string_view("https")}) {
    if ((scheme == "http" && httpsOnly) || past == WebPast::NoHttp) continue;
    if (!fits(timeout + kWebGrace)) {
      // A web app that let an attempt time out has been asked: the rule
      // below turns it down, whatever a second attempt would have said.
      if (past == WebPast::Answered && attempts > 0 && silent == attempts) break;
      p.Note = kWebCheckDeferred;
      p.Deferred = true;
      return p;
    }
    WebResult web = httpProbe(scheme, host, port, timeout, addresses);
    ++attempts;
    if (!web.Cert.empty()) p.Cert = std::move(web.Cert);
    if (web.Status <= 0) {
      silent += web.Silent ? 1 : 0;
      continue;
    }
    p.Status = web.Status;
    p.Server = std::move(web.Server);
    p.Title = std::move(web.Title);
    p.URL = std::move(web.Link);
    p.Kind = "web";
    if (p.Service.empty()) p.Service = scheme == "http" ? "Web (HTTP)" : "Web (HTTPS)";
    if (web.Status >= 500) {
      p.Health = "warn";
      p.Note = concat({"Server error ", std::to_string(web.Status)});
    } else if (p.Health == "ok" && web.ElapsedMs > 1500) {
      p.Health = "slow";
    }
    if (!web.RedirectNotFollowed.empty()) p.Note = redirectNote(web.RedirectNotFollowed);
    p.LatencyMs = std::max(p.LatencyMs, web.ElapsedMs);
    return p;
  }

  // A web app that answered before and now takes connections without a
  // word has hung: that is a failure, not a port that does not speak HTTP.
  if (past == WebPast::Answered && attempts > 0 && silent == attempts) {
    p.Health = "down";
    p.Note = kNoHttpAnswer;
    return p;
  }
  if (p.Service.empty()) p.Service = "Unknown (non-web)";
  p.Note = "Port open, does not speak HTTP";
  return p;
}

std::string dialHost(const Listener& listener) {
  std::string host = reachableHost(listener.Addr);
  // A link-local address means nothing without its interface: it is dialled
  // with its zone, which the row's address text never shows.
  const std::string lower = asciiLower(host);
  const bool linkLocal = lower.size() > 4 && lower.starts_with("fe") && lower.find(':') == 4 &&
                         (lower[2] == '8' || lower[2] == '9' || lower[2] == 'a' || lower[2] == 'b');
  if (linkLocal && listener.Scope != 0) host += "%" + std::to_string(listener.Scope);
  return host;
}

Probe probeRow(const Listener& listener) {
  if (listener.Proto == "TCP") {
    return probeTCP(dialHost(listener), listener.Port, listener.Process, kLocalProbeTimeout,
                    listener.Web, {}, listener.ProbeBy);
  }
  Probe p;
  const KnownLookup known = lookupPort(listener.Port);
  p.Health = "n/a";
  p.Service = known.found ? known.entry.Name : "UDP listener";
  p.Kind = "udp";
  p.Note = "UDP - no connection check";
  return p;
}

}  // namespace kelvorn
