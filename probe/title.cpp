// The title rules: what one line of text names a web page for the user.
#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

#include "core/text.h"
#include "probe/concat.h"
#include "probe/title.h"

namespace kelvorn {
namespace {

struct Entity {
  std::string_view name;  // without the "&"; with ";" where the name has one
  std::string_view text;  // UTF-8
};

constexpr Entity kEntities[] = {
#include "probe/html_entities.inc"
};

const Entity* findEntity(std::string_view name) {
  auto it = std::lower_bound(std::begin(kEntities), std::end(kEntities), name,
                             [](const Entity& e, std::string_view n) { return e.name < n; });
  if (it == std::end(kEntities) || it->name != name) return nullptr;
  return &*it;
}

// Code points 0x80..0x9F in a numeric reference mean the Windows-1252
// characters that pages written in that encoding meant by them.
constexpr std::array<char32_t, 32> kWindows1252 = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

bool isAsciiAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Decodes "&#..." at s[0]; returns the bytes consumed, 0 when it is not a
// reference (no digits).
std::size_t numericReference(std::string_view s, std::string& out) {
  std::size_t i = 2;
  int base = 10;
  if (i < s.size() && (s[i] == 'x' || s[i] == 'X')) {
    base = 16;
    ++i;
  }
  const std::size_t digitsFrom = i;
  std::uint32_t value = 0;
  for (; i < s.size(); ++i) {
    int d = base == 16 ? hexDigitValue(s[i]) : (s[i] >= '0' && s[i] <= '9' ? s[i] - '0' : -1);
    if (d < 0) break;
    // Saturate: any value past the last code point is invalid alike.
    value = std::min<std::uint32_t>(value * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(d), 0x110000);
  }
  if (i == digitsFrom) return 0;
  if (i < s.size() && s[i] == ';') ++i;
  char32_t c = value;
  if (c >= 0x80 && c <= 0x9F) {
    c = kWindows1252[c - 0x80];
  } else if (c == 0 || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
    c = 0xFFFD;
  }
  appendUtf8(out, c);
  return i;
}

// Decodes a named reference at s[0] == '&'; returns the bytes consumed, 0
// when no name matches. In text, the legacy names that may stand without a
// ";" are also recognised as the longest such prefix of a longer run.
std::size_t namedReference(std::string_view s, std::string& out) {
  std::size_t end = 1;
  while (end < s.size() && isAsciiAlnum(s[end])) ++end;
  if (end == 1) return 0;
  std::size_t full = end < s.size() && s[end] == ';' ? end + 1 : end;
  if (const Entity* e = findEntity(s.substr(1, full - 1))) {
    out += e->text;
    return full;
  }
  for (std::size_t len = end - 1; len >= 2; --len) {
    if (const Entity* e = findEntity(s.substr(1, len))) {
      out += e->text;
      return 1 + len;
    }
  }
  return 0;
}

// At most limit bytes of valid UTF-8 text, cut before a character that
// would not fit whole.
std::string cut(std::string s, std::size_t limit) {
  if (s.size() <= limit) return s;
  while (limit > 0 && (static_cast<unsigned char>(s[limit]) & 0xC0) == 0x80) --limit;
  s.resize(limit);
  return concat({s, "..."});
}

char asciiFold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Position of the first case-insensitive occurrence of `lowerNeedle` at or
// after `from`; npos when none.
std::size_t findFolded(std::string_view hay, std::string_view lowerNeedle, std::size_t from) {
  if (lowerNeedle.size() > hay.size()) return std::string_view::npos;
  for (std::size_t i = from; i + lowerNeedle.size() <= hay.size(); ++i) {
    std::size_t k = 0;
    while (k < lowerNeedle.size() && asciiFold(hay[i + k]) == lowerNeedle[k]) ++k;
    if (k == lowerNeedle.size()) return i;
  }
  return std::string_view::npos;
}

}  // namespace

// The leftmost match of <title[^>]*>(.*?)</title> can only start at the
// first "<title": any later start would need a closing tag that the first
// one would reach too. So three forward searches find it, in linear time
// and without recursion on a 64 KiB body.
bool findTitle(std::string_view body, std::string_view& title) {
  const std::size_t open = findFolded(body, "<title", 0);
  if (open == std::string_view::npos) return false;
  const std::size_t gt = body.find('>', open + 6);
  if (gt == std::string_view::npos) return false;
  const std::size_t close = findFolded(body, "</title>", gt + 1);
  if (close == std::string_view::npos) return false;
  title = body.substr(gt + 1, close - gt - 1);
  return true;
}

std::string decodeEntities(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    if (s[i] != '&') {
      out += s[i++];
      continue;
    }
    std::string_view rest = s.substr(i);
    std::size_t used = rest.size() > 1 && rest[1] == '#' ? numericReference(rest, out)
                                                         : namedReference(rest, out);
    if (used == 0) {
      out += '&';
      used = 1;
    }
    i += used;
  }
  return out;
}

std::string pageTitle(std::string_view bytes, std::string_view contentType) {
  // A page's bytes may be in any encoding, or none: the title is valid
  // UTF-8 from here on, so no raw byte of it reaches a terminal or a file.
  const std::string valid = validUtf8(bytes);
  const std::string_view body = valid;
  std::string_view raw;
  if (findTitle(body, raw)) return cut(collapseWhiteSpace(decodeEntities(raw)), 90);
  if (contentType.find("json") != std::string_view::npos) {
    return concat({"JSON: ", cut(collapseWhiteSpace(body), 60)});
  }
  if (!bytes.empty() && bytes.size() < 200) return std::string(trimWhiteSpace(body));
  return {};
}

}  // namespace kelvorn
