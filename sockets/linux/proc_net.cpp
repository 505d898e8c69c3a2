#include "sockets/linux/proc_net.h"

#include <charconv>
#include <cstring>

namespace kelvorn {
namespace {

std::string_view nextField(std::string_view& line) {
  std::size_t start = line.find_first_not_of(' ');
  if (start == std::string_view::npos) {
    line = {};
    return {};
  }
  std::size_t end = line.find(' ', start);
  std::string_view field = line.substr(start, end == std::string_view::npos ? line.npos : end - start);
  line = end == std::string_view::npos ? std::string_view{} : line.substr(end);
  return field;
}

template <typename T>
bool hex(std::string_view s, T& out) {
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out, 16);
  return ec == std::errc() && end == s.data() + s.size();
}

// "0100007F:1F90" → address bytes and port.
bool parseEndpoint(std::string_view s, bool ipv6, std::uint8_t* addr, int& portOut) {
  std::size_t colon = s.find(':');
  const std::size_t words = ipv6 ? 4 : 1;
  if (colon != words * 8) return false;
  for (std::size_t w = 0; w < words; ++w) {
    std::uint32_t word = 0;
    if (!hex(s.substr(w * 8, 8), word)) return false;
    std::memcpy(addr + w * 4, &word, 4);  // the kernel printed its own word order
  }
  unsigned port = 0;
  if (!hex(s.substr(colon + 1), port) || port > 65535) return false;
  portOut = static_cast<int>(port);
  return true;
}

}  // namespace

std::vector<ProcSocket> parseProcNet(std::string_view text, bool ipv6) {
  std::vector<ProcSocket> out;
  bool header = true;
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    if (header) {  // the column titles
      header = false;
      continue;
    }
    // sl local rem st tx:rx tr:when retrnsmt uid timeout inode ...
    std::string_view f[10];
    for (auto& field : f) field = nextField(line);
    ProcSocket s;
    int state = 0;
    if (f[9].empty() || !parseEndpoint(f[1], ipv6, s.addr, s.port) ||
        !parseEndpoint(f[2], ipv6, s.remote, s.remotePort) || !hex(f[3], state)) {
      continue;
    }
    auto [end, ec] = std::from_chars(f[9].data(), f[9].data() + f[9].size(), s.inode);
    if (ec != std::errc() || end != f[9].data() + f[9].size()) continue;
    s.state = state;
    out.push_back(s);
  }
  return out;
}

}  // namespace kelvorn
