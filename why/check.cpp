#include "why/check.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "why/platform.h"

namespace kelvorn {

WhyAnswer checkPort(int port, Protocol proto, const ListenersNow& listeners) {
  PortFacts f;
  f.port = port;
  f.proto = proto;
  for (std::size_t i = 0; i < kWhyAddresses.size(); ++i) {
    f.binds[i] = tryBind(kWhyAddresses[i], proto, port);
  }
  std::expected<std::vector<Listener>, std::string> all = listeners();
  if (all) {
    std::vector<Listener> mine;
    for (Listener& l : *all) {
      if (l.Port == port && l.Proto == protocolName(proto)) mine.push_back(std::move(l));
    }
    f.listeners = std::move(mine);
  } else {
    f.listeners = std::unexpected(all.error());
  }
  readPlatformFacts(f);
  return judgePort(f);
}

int freePortAfter(int port) {
  constexpr int kTries = 100;
  int candidate = std::max(port + 1, 1024);
  for (int i = 0; i < kTries; ++i, ++candidate) {
    if (candidate > 65535) candidate = 1024;
    if (tryBind("127.0.0.1", Protocol::TCP, candidate) == BindResult::Free) return candidate;
  }
  return 0;
}

std::optional<Protocol> parseWhyProtocol(std::string_view text) {
  auto lower = [](std::string_view s) {
    std::string out(s);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  };
  const std::string p = lower(text);
  if (p == "tcp") return Protocol::TCP;
  if (p == "udp") return Protocol::UDP;
  return std::nullopt;
}

std::optional<std::pair<Protocol, int>> parseWhyTarget(std::string_view text) {
  Protocol proto = Protocol::TCP;
  if (std::size_t slash = text.find('/'); slash != std::string_view::npos) {
    auto p = parseWhyProtocol(text.substr(0, slash));
    if (!p) return std::nullopt;
    proto = *p;
    text.remove_prefix(slash + 1);
  }
  int n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || n < 1 ||
      n > 65535) {
    return std::nullopt;
  }
  return std::pair{proto, n};
}

}  // namespace kelvorn
