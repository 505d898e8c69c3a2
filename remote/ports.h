// The port lists a user types for a remote scan ("80, 443, 8000-8100") and
// the list used when they type none.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "probe/catalogue.h"

namespace kelvorn {

// The most ports one range may hold, so that a typo such as 1-65535 cannot
// start a scan that runs for many minutes. It applies to each range by
// itself: a list of several ranges is the user's own request (all the ports
// of a device is a common one), and neither the number of fields nor the
// total is limited.
inline constexpr int kMaxRangePorts = 2000;

// Tried last when the user leaves the port list empty, in this order:
// remote management, printers and other common ones.
inline constexpr std::array<int, 7> kDefaultPortsBeyondCatalogue = {47231, 47290, 5985, 5986,
                                                                    9090,  9100,  10000};

namespace detail {

constexpr std::size_t catalogueDefaultCount() {
  std::size_t n = 0;
  for (const CataloguePort& e : kCataloguePorts) n += e.inDefaultScan == InDefaultScan::Yes;
  return n;
}

}  // namespace detail

// Tried when the user leaves the port list empty: the catalogue's ports
// that are marked for it, in ascending order, then the ones above.
inline constexpr auto kDefaultPorts = [] {
  std::array<int, detail::catalogueDefaultCount() + kDefaultPortsBeyondCatalogue.size()> out{};
  std::size_t n = 0;
  for (const CataloguePort& e : kCataloguePorts) {
    if (e.inDefaultScan == InDefaultScan::Yes) out[n++] = e.port;
  }
  std::sort(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n));
  for (int port : kDefaultPortsBeyondCatalogue) out[n++] = port;
  return out;
}();

// The ports of the text, each once, at the place where it is first named; an
// empty list when the text names none. The error names the first bad field.
// However long the text, the work stays near one step per field and one per
// distinct port: a field that names only ports seen before costs no walk
// over them.
std::expected<std::vector<int>, std::string> parsePorts(std::string_view text);

}  // namespace kelvorn
