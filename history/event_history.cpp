#include "history/event_history.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "core/clock.h"
#include "core/files.h"
#include "core/json_fields.h"
#include "core/text.h"
#include "report/scan_json.h"

namespace kelvorn {
namespace {

// Whether the file ends part-way through a line: a copy that crashed, or a
// disk that filled, while writing. The next write then starts on a line of
// its own. Only the last byte is read.
bool endsMidLine(const std::filesystem::path& path) {
  auto file = FileReader::open(path, Links::Refuse);
  if (!file) return false;
  auto tail = file->readTail(1);
  return tail && !tail->empty() && tail->back() != '\n';
}

void appendEvents(std::vector<Event>& out, const std::string& text) {
  std::size_t from = 0;
  while (from < text.size()) {
    const std::size_t end = text.find('\n', from);
    // A last line without its line feed was torn by a crash.
    if (end == std::string::npos) break;
    if (auto e = eventFromLine(std::string_view(text).substr(from, end - from)))
      out.push_back(std::move(*e));
    from = end + 1;
  }
}

// The bytes of the lines of other accounts' events in a file's text.
std::uintmax_t otherAccountBytes(const std::string& text) {
  std::uintmax_t bytes = 0;
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    auto e = eventFromLine(std::string_view(text).substr(from, end - from));
    if (e && aboutAnotherAccount(*e)) bytes += end - from + 1;
    from = end + 1;
  }
  return bytes;
}

std::string windowKey(const Event& e) {
  return e.Proto + "/" + std::to_string(e.Port) + "/" + e.Kind;
}

}  // namespace

bool aboutAnotherAccount(const Event& e) {
  return e.Port != 0 && e.PID == 0 && e.Process.empty();
}

std::string historyLine(const Event& e) {
  JsonWriter w;
  writeHistoryJson(w, e);
  std::string line = w.take();
  line += '\n';
  return line;
}

std::optional<Event> eventFromLine(std::string_view line) {
  Event e;
  std::int64_t port = 0;
  // An older line may lack the keys after "text"; a line that stands for
  // one event has no "count".
  const JsonField fields[] = {{"time", &e.Time, true}, {"level", &e.Level, true},
                              {"text", &e.Text, true}, {"kind", &e.Kind},
                              {"proto", &e.Proto},     {"port", &port},
                              {"pid", &e.PID},         {"process", &e.Process},
                              {"quiet", &e.Quiet},     {"count", &e.Count},
                              {"first", &e.First}};
  if (!readRecord(line, fields)) return std::nullopt;
  if (e.Level != "info" && e.Level != "warn" && e.Level != "alert") return std::nullopt;
  // A count below two says no more than a line without one.
  if (e.Count < 2) e.Count = e.First = 0;
  e.Port = static_cast<int>(port);
  return e;
}

EventHistory::EventHistory(std::filesystem::path folder, Clock clock)
    : folder_(std::move(folder)), clock_(clock ? std::move(clock) : Clock(unixSeconds)) {}

std::vector<std::string> EventHistory::append(const std::vector<Event>& events) {
  std::lock_guard lock(mu_);
  std::string lines;
  for (const Event& e : events) {
    auto [at, opened] = windows_.try_emplace(windowKey(e));
    Window& w = at->second;
    if (!opened && e.Time - w.start >= kRepeatWindowSeconds) {
      // A repeat after its window ended: the window's line goes first, and
      // this event opens a window of its own.
      if (w.newest.Count > 0) addLine(w.newest, lines);
      opened = true;
    }
    if (opened) {
      w = Window{e.Time, {}};
      addLine(e, lines);
      continue;
    }
    const std::int64_t count = w.newest.Count + 1;
    const std::int64_t first = count == 1 ? e.Time : w.newest.First;
    w.newest = e;
    w.newest.Count = count;
    w.newest.First = first;
  }
  closeWindows(clock_(), false, lines);
  return write(std::move(lines));
}

std::vector<std::string> EventHistory::flush() {
  std::lock_guard lock(mu_);
  std::string lines;
  closeWindows(0, true, lines);
  return write(std::move(lines));
}

void EventHistory::closeWindows(std::int64_t now, bool all, std::string& lines) {
  // Oldest first, as the lines of one write are in time order.
  std::vector<std::pair<std::int64_t, const Event*>> due;
  for (auto it = windows_.begin(); it != windows_.end(); ++it) {
    const Window& w = it->second;
    if (!all && now - w.start < kRepeatWindowSeconds) continue;
    if (w.newest.Count > 0) due.emplace_back(w.newest.Time, &w.newest);
  }
  std::stable_sort(due.begin(), due.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [time, e] : due) addLine(*e, lines);
  std::erase_if(windows_, [&](const auto& entry) {
    return all || now - entry.second.start >= kRepeatWindowSeconds;
  });
}

void EventHistory::addLine(const Event& e, std::string& lines) {
  Event one = e;
  // A window that counted a single repeat is that event's own line.
  if (one.Count == 1) one.Count = one.First = 0;
  std::string line = historyLine(one);
  if (aboutAnotherAccount(one)) {
    if (!otherBytes_) {
      auto text = readWholeFile(folder_ / kHistoryFile, Links::Refuse);
      otherBytes_ = text ? otherAccountBytes(*text) : 0;
    }
    if (*otherBytes_ + line.size() > kOtherAccountsBytes) {
      droppedOther_ = true;
      return;
    }
    *otherBytes_ += line.size();
  }
  lines += line;
}

std::vector<std::string> EventHistory::write(std::string lines) {
  std::vector<std::string> log;
  if (lines.empty()) return log;
  const std::filesystem::path path = folder_ / kHistoryFile;
  if (checkEnd_ && endsMidLine(path)) lines.insert(lines.begin(), '\n');
  auto size = appendToFile(path, lines);
  std::string problem;
  if (!size) {
    problem = "append to " + pathToUtf8(path) + ": " +
              std::error_code(size.error(), std::generic_category()).message();
  } else {
    checkEnd_ = false;
    // A file smaller than this copy last left it was renamed by another
    // copy: its share of other accounts' lines is counted afresh.
    if (*size < lastSize_ + lines.size()) otherBytes_.reset();
    lastSize_ = *size;
    if (*size >= kRotateBytes) {
      // Another copy may rotate at the same moment; the rename of one of
      // them wins and no line is split.
      if (std::error_code ec = replaceFile(path, folder_ / kOlderHistoryFile); ec) {
        std::error_code gone;
        if (std::filesystem::exists(path, gone))
          problem = "rename " + pathToUtf8(path) + ": " + errorText(ec);
      }
      if (problem.empty()) {
        otherBytes_ = 0;
        lastSize_ = 0;
        droppedOther_ = droppedOtherTold_ = false;
      }
    }
  }
  if (droppedOther_ && !droppedOtherTold_) {
    droppedOtherTold_ = true;
    log.push_back("event history: events about other accounts' sockets fill their quarter of " +
                  pathToUtf8(path) + "; further ones are not kept until it is renamed");
  }
  if (problem.empty()) {
    if (failureTold_) log.push_back("event history: writing works again");
    failureTold_ = false;
    return log;
  }
  // A write that failed may have left part of a line behind.
  checkEnd_ = true;
  ++untoldFailures_;
  const std::int64_t now = clock_();
  if (!failureToldAt_ || now - *failureToldAt_ >= kFailureLogSeconds) {
    std::string text = "event history: " + problem;
    if (untoldFailures_ > 1)
      text += " (" + std::to_string(untoldFailures_) + " failed writes since the last told)";
    log.push_back(std::move(text));
    failureToldAt_ = now;
    failureTold_ = true;
    untoldFailures_ = 0;
  }
  return log;
}

std::vector<Event> EventHistory::readAll() const {
  std::vector<Event> out;
  for (const char* name : {kOlderHistoryFile, kHistoryFile}) {
    if (auto text = readWholeFile(folder_ / name, Links::Refuse)) appendEvents(out, *text);
  }
  // A line that stands for an hour of repeats is written when the hour
  // ends, after lines of other ports.
  std::stable_sort(out.begin(), out.end(),
                   [](const Event& a, const Event& b) { return a.Time < b.Time; });
  return out;
}

std::vector<Event> EventHistory::recent(std::size_t count) const {
  std::vector<Event> all = readAll();
  if (all.size() > count) all.erase(all.begin(), all.end() - static_cast<std::ptrdiff_t>(count));
  for (Event& e : all) e.Read = true;
  return all;
}

}  // namespace kelvorn
