// The port lists a user types for a remote scan ("80, 443, 8000-8100") and
// the list used when they type none.
#pragma once

#include <array>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace kelvorn {

// The largest range one field may name; larger ones are refused so a typo
// such as 1-65535 cannot start a scan that runs for many minutes.
inline constexpr int kMaxRangePorts = 2000;

// Tried when the user leaves the port list empty: the catalogue's ports in
// ascending order, then seven common ones the catalogue does not name.
inline constexpr std::array<int, 45> kDefaultPorts = {
    21,    22,    23,    25,    53,   80,   102,  135,  139,   161,   443,   445,
    502,   1433,  1880,  1883,  2222, 2404, 3000, 3306, 3389,  4840,  5000,  5173,
    5432,  5900,  6379,  8000,  8080, 8443, 8883, 9000, 11434, 18245, 20000, 27017,
    44818, 47808, 47231, 47290, 5985, 5986, 9090, 9100, 10000};

// The ports of the text in the order written, duplicates kept; an empty list
// when the text names none. The error names the first bad field.
std::expected<std::vector<int>, std::string> parsePorts(std::string_view text);

}  // namespace kelvorn
