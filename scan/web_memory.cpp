#include "scan/web_memory.h"

namespace kelvorn {
namespace {

// The program behind a row's process ID, for telling a new process under a
// reused ID.
std::string programOf(const Listener& l) {
  return l.Process + '\n' + l.Path;
}

}  // namespace

WebPast WebMemory::past(const std::string& key, const Listener& l, std::int64_t now) const {
  auto it = memory_.find(key);
  // The same process ID under another program is another process.
  if (it == memory_.end() || it->second.program != programOf(l)) return WebPast::Unknown;
  const Entry& m = it->second;
  if (m.answered) return WebPast::Answered;
  if (m.noHttp && now - m.triedAt < kNoHttpRememberedSeconds) return WebPast::NoHttp;
  return WebPast::Unknown;
}

void WebMemory::remember(const std::string& key, Row& row, const Row* stored, std::int64_t now) {
  if (row.listener.Proto != "TCP") return;
  Probe& p = row.probe;
  if (stored && row.listener.Web == WebPast::Answered && p.Note == kNoHttpAnswer) {
    p.Service = stored->probe.Service;
    p.Kind = stored->probe.Kind;
    p.Title = stored->probe.Title;
    p.URL = stored->probe.URL;
  }
  // Remembered findings stand as they are; an app that answered once is
  // tried every scan, so that a hang and the recovery are both seen.
  if (row.listener.Web != WebPast::Unknown && p.Status <= 0) return;
  Entry& m = memory_[key];
  m = Entry{programOf(row.listener)};
  m.answered = p.Status > 0;
  // A port that took the connection and gave no HTTP answer; one that
  // refused it was never asked.
  m.noHttp = !m.answered && p.Health != "down";
  m.triedAt = now;
}

void WebMemory::move(const std::string& from, const std::string& to) {
  auto node = memory_.extract(from);
  memory_.erase(to);
  // That the old process gave no HTTP answer says nothing of the new one.
  if (!node || !node.mapped().answered) return;
  node.key() = to;
  memory_.insert(std::move(node));
}

}  // namespace kelvorn
