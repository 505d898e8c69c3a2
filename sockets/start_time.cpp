#include "sockets/start_time.h"

#include <charconv>

namespace kelvorn {

namespace {

std::optional<std::uint64_t> statField(std::string_view stat, int wanted) {
  std::size_t close = stat.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view rest = stat.substr(close + 1);
  // Field 3 (the state) is the first one after the name.
  for (int field = 3;; ++field) {
    std::size_t begin = rest.find_first_not_of(' ');
    if (begin == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(begin);
    std::size_t end = rest.find_first_of(" \n");
    std::string_view text = rest.substr(0, end);
    if (field == wanted) {
      std::uint64_t value = 0;
      auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
      if (ec != std::errc() || ptr != text.data() + text.size() || text.empty())
        return std::nullopt;
      return value;
    }
    if (end == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(end);
  }
}

}  // namespace

std::optional<std::uint64_t> statStartTime(std::string_view stat) {
  return statField(stat, 22);
}

std::optional<std::uint32_t> statParent(std::string_view stat) {
  const auto ppid = statField(stat, 4);
  if (!ppid || *ppid > 0xFFFFFFFF) return std::nullopt;
  return static_cast<std::uint32_t>(*ppid);
}

}  // namespace kelvorn
