// Joins pieces of text into one string with a single allocation. (Chains
// of std::string operator+ also trip a false -Wrestrict alarm in g++ 12 at
// -O3.)
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace kelvorn {

inline std::string concat(std::initializer_list<std::string_view> parts) {
  std::size_t n = 0;
  for (auto p : parts) n += p.size();
  std::string out;
  out.reserve(n);
  for (auto p : parts) out.append(p);
  return out;
}

}  // namespace kelvorn
