#include "scan/row_link.h"

#include "core/host_text.h"

namespace kelvorn {

std::string rowLink(const Row& row) {
  const std::string& found = row.probe.URL;
  const std::size_t schemeEnd = found.find("://");
  if (schemeEnd == std::string::npos) return found;
  const std::string own = reachableHost(row.listener.Addr);
  if (own != "127.0.0.1" && own != "::1") return found;
  const std::string host = row.SharedWith.empty() ? std::string("localhost") : urlHost(own);
  return found.substr(0, schemeEnd) + "://" + host + ":" + std::to_string(row.listener.Port) + "/";
}

}  // namespace kelvorn
