#include "core/host_text.h"

#include "core/text.h"

namespace kelvorn {

std::string reachableHost(std::string_view addr) {
  std::string_view first = trimWhiteSpace(addr.substr(0, addr.find(',')));
  if (first.empty() || first == "*" || first == "0.0.0.0") return "127.0.0.1";
  if (first == "::" || first == "[::]") return "::1";
  return std::string(first);
}

std::string urlHost(std::string_view host) {
  if (host.find(':') == std::string_view::npos) return std::string(host);
  std::string out;
  out.reserve(host.size() + 2);
  out += '[';
  out += host;
  out += ']';
  return out;
}

std::string hostPort(std::string_view host, int port) {
  return urlHost(host) + ":" + std::to_string(port);
}

}  // namespace kelvorn
