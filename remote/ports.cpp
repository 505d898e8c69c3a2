#include "remote/ports.h"

#include <charconv>
#include <cstdint>
#include <optional>

#include "core/text.h"

namespace kelvorn {
namespace {

bool isSeparator(char c) {
  return c == ',' || c == ' ' || c == ';';
}

// A run of decimal digits, optionally led by one "+". Leading zeros are
// fine; anything else, or a value beyond 64 bits, is not a number.
std::optional<std::int64_t> number(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::string format(std::string_view before, std::string_view field, std::string_view after) {
  std::string out(before);
  out += quote(field);
  out += after;
  return out;
}

}  // namespace

std::expected<std::vector<int>, std::string> parsePorts(std::string_view text) {
  std::vector<int> ports;
  // The cap counts distinct ports over the whole list, so many small
  // ranges cannot add up to a scan of every port.
  std::vector<bool> seen(65536);
  int distinct = 0;
  const auto tooLarge = [](std::string_view field) {
    return std::unexpected(format("range ", field, " is too large (max 2000 ports at a time)"));
  };
  const auto add = [&](std::int64_t port) {
    if (!seen[static_cast<std::size_t>(port)]) {
      seen[static_cast<std::size_t>(port)] = true;
      ++distinct;
    }
    ports.push_back(static_cast<int>(port));
    return distinct <= kMaxRangePorts;
  };
  std::size_t i = 0;
  while (i < text.size()) {
    if (isSeparator(text[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < text.size() && !isSeparator(text[j])) ++j;
    std::string_view field = text.substr(i, j - i);
    i = j;

    if (std::size_t dash = field.find('-'); dash != std::string_view::npos) {
      auto lo = number(field.substr(0, dash));
      // A negative end ("5--6") is refused here too, with the same message
      // the bounds would give it.
      auto hi = number(field.substr(dash + 1));
      if (!lo || !hi || *lo < 1 || *hi > 65535 || *hi < *lo) {
        return std::unexpected(format("bad port range ", field, ""));
      }
      if (*hi - *lo + 1 > kMaxRangePorts) return tooLarge(field);
      for (auto p = *lo; p <= *hi; ++p) {
        if (!add(p)) return tooLarge(field);
      }
      continue;
    }
    auto port = number(field);
    if (!port || *port < 1 || *port > 65535) {
      return std::unexpected(format("bad port ", field, ""));
    }
    if (!add(*port)) return tooLarge(field);
  }
  return ports;
}

}  // namespace kelvorn
