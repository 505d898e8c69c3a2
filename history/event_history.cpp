#include "history/event_history.h"

#include <cerrno>
#include <system_error>

#include "core/files.h"
#include "core/json_fields.h"
#include "core/text.h"
#include "report/scan_json.h"

namespace kelvorn {
namespace {

// Whether the file ends part-way through a line: a copy that crashed while
// writing. The next write then starts on a line of its own.
bool endsMidLine(const std::filesystem::path& path) {
  auto text = readWholeFile(path, Links::Refuse);
  return text && !text->empty() && text->back() != '\n';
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

}  // namespace

std::string historyLine(const Event& e) {
  JsonWriter w;
  writeJson(w, e);
  std::string line = w.take();
  // "read" is the record's last key and says only whether this run's page
  // has seen the event: the line ends before it.
  const std::string_view read = e.Read ? R"(,"read":true})" : R"(,"read":false})";
  if (line.ends_with(read)) line.replace(line.size() - read.size(), read.size(), "}");
  line += '\n';
  return line;
}

std::optional<Event> eventFromLine(std::string_view line) {
  Event e;
  std::int64_t port = 0;
  // An older line may lack the keys after "text".
  const JsonField fields[] = {{"time", &e.Time, true}, {"level", &e.Level, true},
                              {"text", &e.Text, true}, {"kind", &e.Kind},
                              {"proto", &e.Proto},     {"port", &port},
                              {"pid", &e.PID},         {"process", &e.Process},
                              {"quiet", &e.Quiet}};
  if (!readRecord(line, fields)) return std::nullopt;
  if (e.Level != "info" && e.Level != "warn" && e.Level != "alert") return std::nullopt;
  e.Port = static_cast<int>(port);
  return e;
}

std::optional<std::string> EventHistory::append(const std::vector<Event>& events) {
  if (events.empty()) return std::nullopt;
  const std::filesystem::path path = folder_ / kHistoryFile;
  std::string lines;
  // Once a run: this run's own writes end their lines.
  if (!checkedEnd_ && endsMidLine(path)) lines += '\n';
  checkedEnd_ = true;
  for (const Event& e : events) lines += historyLine(e);
  auto size = appendToFile(path, lines);
  std::string problem;
  if (!size) {
    problem = "append to " + pathToUtf8(path) + ": " +
              std::error_code(size.error(), std::generic_category()).message();
  } else if (*size >= kRotateBytes) {
    // Another copy may rotate at the same moment; the rename of one of
    // them wins and no line is split.
    if (std::error_code ec = replaceFile(path, folder_ / kOlderHistoryFile); ec) {
      std::error_code gone;
      if (std::filesystem::exists(path, gone))
        problem = "rename " + pathToUtf8(path) + ": " + errorText(ec);
    }
  }
  if (problem.empty() || failed_) return std::nullopt;
  failed_ = true;
  return "event history: " + problem;
}

std::vector<Event> EventHistory::readAll() const {
  std::vector<Event> out;
  for (const char* name : {kOlderHistoryFile, kHistoryFile}) {
    if (auto text = readWholeFile(folder_ / name, Links::Refuse)) appendEvents(out, *text);
  }
  return out;
}

std::vector<Event> EventHistory::recent(std::size_t count) const {
  std::vector<Event> all = readAll();
  if (all.size() > count) all.erase(all.begin(), all.end() - static_cast<std::ptrdiff_t>(count));
  for (Event& e : all) e.Read = true;
  return all;
}

}  // namespace kelvorn
