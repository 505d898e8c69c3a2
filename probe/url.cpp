#include "probe/concat.h"
#include "probe/url.h"

#include <charconv>
#include <vector>

#include "core/text.h"

namespace kelvorn {
namespace {

struct Parts {
  std::string scheme;  // empty: none
  bool hasAuthority = false;
  std::string authority;
  std::string path;
  bool hasQuery = false;
  std::string query;
};

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The scheme of a reference, or empty text when it has none.
std::string_view schemeOf(std::string_view s) {
  std::size_t colon = s.find(':');
  if (colon == std::string_view::npos || colon == 0 || !isAlpha(s[0])) return {};
  for (std::size_t i = 1; i < colon; ++i) {
    char c = s[i];
    if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return {};
  }
  return s.substr(0, colon);
}

Parts split(std::string_view s) {
  Parts p;
  if (std::size_t hash = s.find('#'); hash != std::string_view::npos) s = s.substr(0, hash);
  std::string_view scheme = schemeOf(s);
  if (!scheme.empty()) {
    p.scheme = asciiLower(scheme);
    s.remove_prefix(scheme.size() + 1);
  }
  if (s.starts_with("//")) {
    s.remove_prefix(2);
    std::size_t end = s.find_first_of("/?");
    p.hasAuthority = true;
    p.authority = s.substr(0, end);
    s = end == std::string_view::npos ? std::string_view() : s.substr(end);
  }
  std::size_t q = s.find('?');
  p.path = s.substr(0, q);
  if (q != std::string_view::npos) {
    p.hasQuery = true;
    p.query = s.substr(q + 1);
  }
  return p;
}

std::string removeDotSegments(std::string_view in) {
  std::vector<std::string_view> out;
  bool absolute = in.starts_with('/');
  if (absolute) in.remove_prefix(1);
  bool trailingSlash = false;
  while (true) {
    std::size_t slash = in.find('/');
    std::string_view seg = in.substr(0, slash);
    bool last = slash == std::string_view::npos;
    if (seg == ".") {
      trailingSlash = last;
    } else if (seg == "..") {
      if (!out.empty()) out.pop_back();
      trailingSlash = last;
    } else {
      out.push_back(seg);
      trailingSlash = false;
    }
    if (last) break;
    in.remove_prefix(slash + 1);
  }
  std::string r = absolute ? "/" : "";
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i) r += '/';
    r += out[i];
  }
  if (trailingSlash && !r.ends_with('/')) r += '/';
  return r;
}

std::string join(const Parts& p) {
  std::string s;
  if (!p.scheme.empty()) s += concat({p.scheme, ":"});
  if (p.hasAuthority) s += concat({"//", p.authority});
  s += p.path;
  if (p.hasQuery) s += concat({"?", p.query});
  return s;
}

// Escapes the bytes that may not stand in a request line; fails on control
// characters, which no server meant to send.
std::optional<std::string> escapeTarget(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) return std::nullopt;
    if (c >= 0x80 || c == ' ' || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' ||
        c == '`' || c == '{' || c == '|' || c == '}') {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

bool validRegName(std::string_view h) {
  if (h.empty()) return false;
  for (char c : h) {
    if (!isAlpha(c) && !isDigit(c) && c != '-' && c != '.' && c != '_' && c != '~') return false;
  }
  return true;
}

bool validIpv6(std::string_view h) {
  if (h.find(':') == std::string_view::npos) return false;
  for (char c : h) {
    if (!isDigit(c) && !(c >= 'a' && c <= 'f') && !(c >= 'A' && c <= 'F') && c != ':' && c != '.')
      return false;
  }
  return true;
}

}  // namespace

bool isRelativeRef(std::string_view ref) { return schemeOf(ref).empty(); }

std::string resolveUrl(std::string_view base, std::string_view ref) {
  Parts b = split(base), r = split(ref), t;
  if (!r.scheme.empty()) {
    t = r;
    t.path = removeDotSegments(r.path);
  } else {
    t.scheme = b.scheme;
    if (r.hasAuthority) {
      t.hasAuthority = true;
      t.authority = r.authority;
      t.path = removeDotSegments(r.path);
      t.hasQuery = r.hasQuery, t.query = r.query;
    } else {
      t.hasAuthority = b.hasAuthority;
      t.authority = b.authority;
      if (r.path.empty()) {
        t.path = b.path;
        t.hasQuery = r.hasQuery ? true : b.hasQuery;
        t.query = r.hasQuery ? r.query : b.query;
      } else {
        if (r.path.starts_with('/')) {
          t.path = removeDotSegments(r.path);
        } else {
          std::string merged;
          if (b.hasAuthority && b.path.empty()) {
            merged = concat({"/", r.path});
          } else {
            std::size_t slash = b.path.rfind('/');
            merged = concat({slash == std::string::npos ? std::string_view() : std::string_view(b.path).substr(0, slash + 1), r.path});
          }
          t.path = removeDotSegments(merged);
        }
        t.hasQuery = r.hasQuery, t.query = r.query;
      }
    }
  }
  return join(t);
}

std::optional<ParsedUrl> parseHttpUrl(std::string_view url) {
  Parts p = split(url);
  if ((p.scheme != "http" && p.scheme != "https") || !p.hasAuthority) return std::nullopt;
  ParsedUrl out;
  out.target.scheme = p.scheme;
  std::string_view auth = p.authority;
  if (std::size_t at = auth.rfind('@'); at != std::string_view::npos) auth.remove_prefix(at + 1);
  out.authority = auth;
  std::string_view host, port;
  if (auth.starts_with('[')) {
    std::size_t close = auth.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = auth.substr(1, close - 1);
    std::string_view rest = auth.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') return std::nullopt;
      port = rest.substr(1);
    }
    if (!validIpv6(host)) return std::nullopt;
  } else {
    std::size_t colon = auth.find(':');
    host = auth.substr(0, colon);
    if (colon != std::string_view::npos) port = auth.substr(colon + 1);
    if (!validRegName(host)) return std::nullopt;
  }
  out.target.host = host;
  out.target.port = p.scheme == "https" ? 443 : 80;
  if (!port.empty()) {
    int n = 0;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), n);
    if (ec != std::errc() || end != port.data() + port.size() || n < 1 || n > 65535 ||
        !isDigit(port[0]))
      return std::nullopt;
    out.target.port = n;
  }
  auto path = escapeTarget(p.path.empty() ? std::string("/") : p.path);
  auto query = escapeTarget(p.query);
  if (!path || !query) return std::nullopt;
  out.target.path = concat({*path, p.hasQuery ? "?" : "", *query});
  return out;
}

std::string urlText(const HttpTarget& t) {
  if (t.host.find(':') != std::string::npos)
    return concat({t.scheme, "://[", t.host, "]:", std::to_string(t.port), t.path});
  return concat({t.scheme, "://", t.host, ":", std::to_string(t.port), t.path});
}

}  // namespace kelvorn
