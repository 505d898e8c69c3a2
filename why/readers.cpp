#include "why/readers.h"

#include <charconv>
#include <cstdint>
#include <optional>

namespace kelvorn {
namespace {

std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && isBlank(line[i])) ++i;
    std::size_t start = i;
    while (i < line.size() && !isBlank(line[i])) ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

std::optional<long long> number(std::string_view s, int base = 10) {
  long long n = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n, base);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return n;
}

std::optional<int> port(std::string_view s) {
  auto n = number(s);
  if (!n || *n < 0 || *n > 65535) return std::nullopt;
  return static_cast<int>(*n);
}

}  // namespace

std::expected<std::vector<PortRange>, std::string> parseExcludedRanges(std::string_view text) {
  std::vector<PortRange> ranges;
  bool table = false;
  for (std::string_view line : lines(text)) {
    auto w = words(line);
    if (!w.empty() && w[0].starts_with("---")) table = true;
    if (w.size() < 2 || w.size() > 3) continue;
    auto first = port(w[0]);
    auto last = port(w[1]);
    if (!first || !last) continue;
    if (w.size() == 3 && w[2] != "*") continue;
    ranges.push_back({*first, *last, w.size() == 3});
  }
  if (!table) return std::unexpected(std::string("netsh gave no port table"));
  return ranges;
}

std::expected<PortRange, std::string> parseDynamicPorts(std::string_view text) {
  std::vector<long long> found;
  for (std::string_view line : lines(text)) {
    std::size_t colon = line.rfind(':');
    if (colon == std::string_view::npos) continue;
    auto w = words(line.substr(colon + 1));
    if (w.size() != 1) continue;
    if (auto n = number(w[0])) found.push_back(*n);
  }
  if (found.size() < 2 || found[0] < 1 || found[0] > 65535 || found[1] < 1 ||
      found[0] + found[1] - 1 > 65535) {
    return std::unexpected(std::string("netsh gave no dynamic port range"));
  }
  return PortRange{static_cast<int>(found[0]), static_cast<int>(found[0] + found[1] - 1), false};
}

std::expected<int, std::string> parseSysInt(std::string_view text) {
  auto w = words(text);
  std::optional<long long> n;
  if (w.size() == 1) n = number(w[0]);
  if (!n || *n < 0 || *n > 65536) return std::unexpected("unexpected value \"" + std::string(text.substr(0, 40)) + "\"");
  return static_cast<int>(*n);
}

std::expected<PortRange, std::string> parseSysRange(std::string_view text) {
  auto w = words(text);
  std::optional<int> first, last;
  if (w.size() == 2) {
    first = port(w[0]);
    last = port(w[1]);
  }
  if (!first || !last) return std::unexpected("unexpected value \"" + std::string(text.substr(0, 40)) + "\"");
  return PortRange{*first, *last, false};
}

std::expected<bool, std::string> reservedPortsHold(std::string_view text, int p) {
  auto w = words(text);
  if (w.empty()) return false;
  if (w.size() != 1) return std::unexpected(std::string("unexpected list"));
  std::string_view list = w[0];
  while (!list.empty()) {
    std::size_t comma = list.find(',');
    std::string_view item = list.substr(0, comma);
    std::size_t dash = item.find('-');
    auto first = port(item.substr(0, dash));
    auto last = dash == std::string_view::npos ? first : port(item.substr(dash + 1));
    if (!first || !last) return std::unexpected("unexpected entry \"" + std::string(item) + "\"");
    if (p >= *first && p <= *last) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

std::expected<bool, std::string> mayBindLowPorts(std::string_view status) {
  constexpr int kNetBindService = 10;
  for (std::string_view line : lines(status)) {
    if (!line.starts_with("CapEff:")) continue;
    auto w = words(line.substr(7));
    std::uint64_t caps = 0;
    if (w.size() != 1) break;
    auto [end, ec] = std::from_chars(w[0].data(), w[0].data() + w[0].size(), caps, 16);
    if (ec != std::errc() || end != w[0].data() + w[0].size()) break;
    return ((caps >> kNetBindService) & 1) != 0;
  }
  return std::unexpected(std::string("no readable CapEff line"));
}

std::expected<int, std::string> countTimeWait(std::string_view table, int p) {
  auto all = lines(table);
  if (all.empty() || words(all[0]).size() < 4 || words(all[0])[1] != "local_address") {
    return std::unexpected(std::string("unexpected socket table"));
  }
  int count = 0;
  for (std::size_t i = 1; i < all.size(); ++i) {
    auto w = words(all[i]);
    if (w.size() < 4) continue;
    std::size_t colon = w[1].rfind(':');
    if (colon == std::string_view::npos) continue;
    auto local = number(w[1].substr(colon + 1), 16);
    if (local && *local == p && w[3] == "06") ++count;
  }
  return count;
}

int urlPrefixPort(std::string_view url) {
  std::size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return 0;
  std::string_view s = url.substr(0, scheme);
  std::string_view rest = url.substr(scheme + 3);
  std::string_view host = rest.substr(0, rest.find('/'));
  std::size_t colon = host.rfind(':');
  std::size_t bracket = host.rfind(']');
  if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
    return port(host.substr(colon + 1)).value_or(0);
  }
  if (s == "http" || s == "HTTP") return 80;
  if (s == "https" || s == "HTTPS") return 443;
  return 0;
}

}  // namespace kelvorn
