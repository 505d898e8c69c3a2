#include "scan/event_log.h"

#include <iterator>

#include "core/platform.h"

namespace kelvorn {
namespace {

std::string num(std::int64_t n) {
  return std::to_string(n);
}

// A row's owner as a sharing warning names it.
std::string ownerName(const Listener& l) {
  if (!l.Process.empty()) return l.Process;
  if (l.PID == 0 && !kWindowsProcessIds) return "another account's program";
  return "PID " + num(l.PID);
}

// A row's addresses in a sentence that already separates owners by commas.
std::string addressWords(const std::string& joined) {
  std::string out;
  for (std::size_t from = 0;;) {
    const std::size_t comma = joined.find(", ", from);
    out.append(joined, from, comma == std::string::npos ? std::string::npos : comma - from);
    if (comma == std::string::npos) return out;
    out += " and ";
    from = comma + 2;
  }
}

// Keeps the newest kMaxEvents of the log.
void trim(std::vector<Event>& log) {
  if (log.size() > EventLog::kMaxEvents) {
    log.erase(log.begin(),
              log.begin() + static_cast<std::ptrdiff_t>(log.size() - EventLog::kMaxEvents));
  }
}

}  // namespace

std::string displayName(const Row& row) {
  const std::string& title = row.probe.Title;
  if (!title.empty() && title.size() < 40) return title;
  if (!row.probe.Service.empty()) return row.probe.Service;
  return "Service";
}

void EventLog::newRow(const Row& row) {
  const Listener& l = row.listener;
  write("info", "new", about(l),
        "New: " + displayName(row) + " on " + l.Proto + " port " + num(l.Port) + " (" +
            l.Process + ")");
}

void EventLog::gone(const Row& row, bool quiet) {
  const Listener& l = row.listener;
  write("alert", "gone", about(l),
        "Gone: " + displayName(row) + " on " + l.Proto + " port " + num(l.Port) + " (" +
            l.Process + ") is no longer listening",
        quiet);
}

void EventLog::restarted(const Row& row, std::int64_t oldPid) {
  const Listener& l = row.listener;
  write("info", "restarted", about(l),
        "Restarted: " + displayName(row) + " on " + l.Proto + " port " + num(l.Port) + " (" +
            l.Process + ", PID " + num(oldPid) + " \u2192 " + num(l.PID) + ")",
        true);
}

void EventLog::healthChanged(std::string_view was, const Row& row) {
  const Listener& l = row.listener;
  const std::string& now = row.probe.Health;
  if (now == "down") {
    write("alert", "down", about(l),
          displayName(row) + " :" + num(l.Port) + " (" + l.Process + ") stopped answering");
  } else if (now == "warn") {
    write("warn", "errors", about(l),
          displayName(row) + " :" + num(l.Port) + " returns errors (" + row.probe.Note + ")");
  } else if (now == "ok" && (was == "down" || was == "warn")) {
    write("info", "healthy", about(l), displayName(row) + " :" + num(l.Port) + " is healthy again");
  }
}

void EventLog::exposed(const Row& row) {
  const Listener& l = row.listener;
  write("warn", "exposed", about(l),
        "Open to the network: " + displayName(row) + " on TCP port " + num(l.Port) + " (" +
            l.Process + ")");
}

void EventLog::firstScan(std::size_t rows) {
  write("info", "first-scan", {},
        "First scan: " + std::to_string(rows) + " listening ports found");
}

void EventLog::shared(const std::vector<const Row*>& owners) {
  const std::size_t count = owners.size();
  const Listener& first = owners[0]->listener;
  std::string text = (count == 2 ? std::string("Two") : num(static_cast<std::int64_t>(count))) +
                     " programs share TCP port " + num(first.Port) + ": ";
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) text += ", ";
    text += ownerName(owners[i]->listener) + " on " + addressWords(owners[i]->listener.Addr);
  }
  // The newest owner is the one that made the port shared.
  write("warn", "shared", about(first), std::move(text));
}

void EventLog::certificateExpired(const Row& row) {
  write("alert", "cert-expired", about(row.listener),
        "Certificate of " + displayName(row) + " :" + num(row.listener.Port) + " has expired");
}

void EventLog::certificateExpiring(const Row& row, std::int64_t secondsLeft) {
  const std::int64_t days = secondsLeft / 86400;
  const std::string when = days == 0   ? "today"
                           : days == 1 ? "in 1 day"
                                       : "in " + num(days) + " days";
  write("warn", "cert-expiring", about(row.listener),
        "Certificate of " + displayName(row) + " :" + num(row.listener.Port) + " expires " + when);
}

void EventLog::write(const char* level, const char* kind, About what, std::string text,
                     bool quiet) {
  const auto outcome = alertOutcome(rules_, kind, what.proto, what.port, what.process, quiet);
  if (!outcome) return;
  Event e{clock_(), level, std::move(text)};
  e.Kind = kind;
  e.Proto = what.proto;
  e.Port = what.port;
  e.PID = what.pid;
  e.Process = what.process;
  e.Quiet = *outcome;
  written_.push_back(e);
  events_.push_back(std::move(e));
  trim(events_);
}

std::vector<Event> EventLog::takeWritten() {
  std::vector<Event> out = std::move(written_);
  written_.clear();
  return out;
}

std::vector<Event> EventLog::takeAll() {
  std::vector<Event> out = std::move(events_);
  events_.clear();
  return out;
}

void EventLog::restore(std::vector<Event> past) {
  past.insert(past.end(), std::make_move_iterator(events_.begin()),
              std::make_move_iterator(events_.end()));
  events_ = std::move(past);
  trim(events_);
}

}  // namespace kelvorn
