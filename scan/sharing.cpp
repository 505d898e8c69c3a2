#include "scan/sharing.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace kelvorn {
namespace {

std::vector<std::string_view> addressList(std::string_view joined) {
  std::vector<std::string_view> out;
  while (!joined.empty()) {
    const std::size_t comma = joined.find(", ");
    out.push_back(joined.substr(0, comma));
    if (comma == std::string_view::npos) break;
    joined.remove_prefix(comma + 2);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

bool samePort(const Row& a, const Row& b) {
  return a.listener.Port == b.listener.Port && a.listener.Proto == b.listener.Proto;
}

}  // namespace

bool sameAddresses(const std::string& a, const std::string& b) {
  return a == b || addressList(a) == addressList(b);
}

void markShared(std::span<Row* const> rows) {
  for (std::size_t start = 0; start < rows.size();) {
    std::size_t end = start + 1;
    while (end < rows.size() && samePort(*rows[start], *rows[end])) ++end;
    // A port has a handful of owners at most: each row of the run looks at
    // every other one.
    for (std::size_t i = start; i < end; ++i) {
      Row& row = *rows[i];
      row.SharedWith.clear();
      for (std::size_t j = start; j < end; ++j) {
        const Listener& other = rows[j]->listener;
        if (other.PID == row.listener.PID || sameAddresses(row.listener.Addr, other.Addr)) {
          continue;
        }
        row.SharedWith.push_back(Sharer{other.PID, other.Process, other.Addr});
      }
    }
    start = end;
  }
}

void SharingWarnings::mark(std::span<Row* const> rows, bool warn, EventLog& log) {
  markShared(rows);
  std::unordered_set<int> nowShared;
  for (std::size_t start = 0; start < rows.size();) {
    std::size_t end = start + 1;
    while (end < rows.size() && samePort(*rows[start], *rows[end])) ++end;
    const Listener& first = rows[start]->listener;
    std::vector<const Row*> owners;
    bool anyProgram = false;
    for (std::size_t i = start; i < end; ++i) {
      if (rows[i]->SharedWith.empty()) continue;
      owners.push_back(rows[i]);
      anyProgram = anyProgram || !rows[i]->System;
    }
    start = end;
    if (first.Proto != "TCP" || owners.empty()) continue;
    nowShared.insert(first.Port);
    // Windows sharing a port with itself is its own business, as its rows'
    // coming and going is.
    if (!warn || sharedTcpPorts_.contains(first.Port) || !anyProgram) continue;
    // The newest owner is the one that made the port shared: named first.
    std::stable_sort(owners.begin(), owners.end(),
                     [](const Row* a, const Row* b) { return a->FirstSeen > b->FirstSeen; });
    log.shared(owners);
  }
  sharedTcpPorts_ = std::move(nowShared);
}

}  // namespace kelvorn
