// A program that restarts between two scans: its listener closes and the
// same program listens again on the same protocol, addresses and port under
// a new process ID. Its row keeps its place (its first-seen time, what the
// web attempts and the certificate warnings learned) and the log tells one
// quiet "restarted" instead of a new listener and a gone one.
#pragma once

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/types.h"

namespace kelvorn {

// Whether now is was's program listening again under another process ID:
// the same protocol, port and addresses, the same process name and image
// path. An owner that could not be named is nobody's restart.
bool restartOf(const Listener& was, const Listener& now);

// The rows of this scan that restart a row of the last one, by key: the key
// of the row each one takes over. keyOf gives a listener's row key; stored
// is the last scan's table by key. A stored row whose key is still in this
// scan is still listening, and each one is taken over at most once.
template <typename KeyOf>
std::unordered_map<std::string, std::string> findRestarts(
    const std::vector<Listener>& now, const std::unordered_map<std::string, Row>& stored,
    const KeyOf& keyOf) {
  std::unordered_map<std::string, std::string> out;
  if (stored.empty()) return out;
  std::unordered_set<std::string> present;
  present.reserve(now.size());
  for (const Listener& l : now) present.insert(keyOf(l));
  // The rows that went, by protocol and port.
  std::unordered_multimap<std::string, const std::string*> gone;
  for (const auto& [key, row] : stored) {
    if (!present.contains(key))
      gone.emplace(row.listener.Proto + "/" + std::to_string(row.listener.Port), &key);
  }
  if (gone.empty()) return out;
  std::unordered_set<std::string> taken;
  for (const Listener& l : now) {
    std::string key = keyOf(l);
    if (stored.contains(key)) continue;
    auto [from, to] = gone.equal_range(l.Proto + "/" + std::to_string(l.Port));
    for (auto it = from; it != to; ++it) {
      const std::string& oldKey = *it->second;
      if (taken.contains(oldKey) || !restartOf(stored.at(oldKey).listener, l)) continue;
      taken.insert(oldKey);
      out.emplace(std::move(key), oldKey);
      break;
    }
  }
  return out;
}

}  // namespace kelvorn
