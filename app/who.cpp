#include "app/who.h"

#include "sockets/details.h"
#include "sockets/discovery.h"

namespace kelvorn {

std::expected<std::vector<Listener>, std::string> listenersOn(int port) {
  auto all = listListeners(*systemSockets());
  if (!all) return all;
  std::vector<Listener> mine;
  for (Listener& l : *all) {
    if (l.Port == port) mine.push_back(std::move(l));
  }
  describe(mine, *systemDetails());
  return mine;
}

}  // namespace kelvorn
