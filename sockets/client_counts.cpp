#include "sockets/client_counts.h"

namespace kelvorn {

std::optional<std::string> ClientCounts::fill(
    std::vector<Listener>& listeners,
    const std::expected<std::vector<EstablishedConnection>, std::string>& table) {
  if (table) {
    countClients(listeners, *table);
    last_.clear();
    for (const Listener& l : listeners) {
      if (l.Proto == "TCP") last_[keyOf(l)] = l.Clients;
    }
    return std::nullopt;
  }
  for (Listener& l : listeners) {
    auto it = last_.find(keyOf(l));
    l.Clients = it == last_.end() ? 0 : it->second;
  }
  if (told_) return std::nullopt;
  told_ = true;
  return "Cannot read the connection table (" + table.error() +
         "): client counts stay as last read";
}

}  // namespace kelvorn
