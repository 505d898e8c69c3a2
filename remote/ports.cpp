#include "remote/ports.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <utility>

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

// The ports not yet taken, for walking a range over them alone: next(p) is
// the smallest port at or above p that is still free (65536 when none is),
// found through links that are shortened on the way, so a range named a
// hundred thousand times costs a hundred thousand short look-ups rather than
// a walk over its ports each time.
class FreePorts {
 public:
  FreePorts() : next_(65537) {
    for (std::size_t p = 0; p < next_.size(); ++p) next_[p] = static_cast<std::uint32_t>(p);
  }
  std::uint32_t next(std::uint32_t p) {
    std::uint32_t root = p;
    while (next_[root] != root) root = next_[root];
    while (next_[p] != root) p = std::exchange(next_[p], root);
    return root;
  }
  void take(std::uint32_t p) { next_[p] = p + 1; }

 private:
  std::vector<std::uint32_t> next_;
};

}  // namespace

std::expected<std::vector<int>, std::string> parsePorts(std::string_view text) {
  std::vector<int> ports;
  FreePorts free;
  // Every free port of lo..hi, taken in ascending order.
  const auto takeRange = [&](std::int64_t lo, std::int64_t hi) {
    const auto last = static_cast<std::uint32_t>(hi);
    for (std::uint32_t p = free.next(static_cast<std::uint32_t>(lo)); p <= last;
         p = free.next(p)) {
      ports.push_back(static_cast<int>(p));
      free.take(p);
    }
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
      if (*hi - *lo + 1 > kMaxRangePorts) {
        return std::unexpected(format("range ", field, " is too large (max 2000 ports at a time)"));
      }
      takeRange(*lo, *hi);
      continue;
    }
    auto port = number(field);
    if (!port || *port < 1 || *port > 65535) {
      return std::unexpected(format("bad port ", field, ""));
    }
    takeRange(*port, *port);
  }
  return ports;
}

}  // namespace kelvorn
