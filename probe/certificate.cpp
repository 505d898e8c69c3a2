#include "probe/certificate.h"

#include <array>
#include <charconv>
#include <chrono>

#include "core/text.h"

namespace kelvorn {
namespace {

std::string_view trim(std::string_view s) {
  const std::size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Splits at each separator outside double quotes and after no backslash.
std::vector<std::string_view> splitName(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  bool quoted = false;
  std::size_t from = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '"') {
      quoted = !quoted;
    } else if (text[i] == separator && !quoted) {
      parts.push_back(text.substr(from, i - from));
      from = i + 1;
    }
  }
  parts.push_back(text.substr(from));
  return parts;
}

// A value with its quotes and escapes undone: "\XX" is the byte XX (how
// OpenSSL writes UTF-8), "\c" the character c.
std::string unescape(std::string_view v) {
  v = trim(v);
  std::string out;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '"') continue;
    if (v[i] == '\\' && i + 1 < v.size()) {
      const int hi = hexDigit(v[i + 1]);
      const int lo = i + 2 < v.size() ? hexDigit(v[i + 2]) : -1;
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
      } else {
        out += v[++i];
      }
      continue;
    }
    out += v[i];
  }
  return out;
}

std::vector<NameAttribute> parseName(std::string_view text, bool windowsKeys) {
  std::vector<NameAttribute> out;
  if (trim(text).empty()) return out;
  for (std::string_view part : splitName(text, ',')) {
    const std::size_t eq = part.find('=');
    if (eq == std::string_view::npos) continue;
    std::string key(trim(part.substr(0, eq)));
    if (windowsKeys && key == "S") key = "ST";
    if (windowsKeys && key == "E") key = "emailAddress";
    out.emplace_back(std::move(key), unescape(part.substr(eq + 1)));
  }
  return out;
}

std::optional<int> number(std::string_view s) {
  int v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

std::optional<std::int64_t> unixSeconds(int year, int month, int day, std::string_view clock) {
  // "HH:MM:SS"
  if (clock.size() != 8 || clock[2] != ':' || clock[5] != ':') return std::nullopt;
  const auto h = number(clock.substr(0, 2)), m = number(clock.substr(3, 2)),
             s = number(clock.substr(6, 2));
  if (!h || !m || !s || *h > 23 || *m > 59 || *s > 60) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year(year),
                                         std::chrono::month(static_cast<unsigned>(month)),
                                         std::chrono::day(static_cast<unsigned>(day))};
  if (!date.ok()) return std::nullopt;
  const auto days = std::chrono::sys_days(date).time_since_epoch().count();
  return static_cast<std::int64_t>(days) * 86400 + *h * 3600 + *m * 60 + *s;
}

}  // namespace

std::string shownName(std::span<const NameAttribute> name) {
  for (const auto& [key, value] : name)
    if (key == "CN" && !value.empty()) return validUtf8(value);
  std::string out;
  for (const auto& [key, value] : name) {
    if (!out.empty()) out += ", ";
    out += key + "=" + value;
  }
  return validUtf8(out);
}

std::vector<NameAttribute> parseOneLineName(std::string_view text) {
  return parseName(text, false);
}

std::vector<NameAttribute> parseX500Name(std::string_view text) {
  return parseName(text, true);
}

std::optional<std::int64_t> parseCertificateDate(std::string_view text) {
  text = trim(text);
  // Certificates carry their dates in UTC, and both forms say so.
  if (!text.ends_with(" GMT")) return std::nullopt;
  text.remove_suffix(4);
  if (text.size() == 19 && text[4] == '-' && text[7] == '-' && text[10] == ' ') {
    const auto y = number(text.substr(0, 4)), mo = number(text.substr(5, 2)),
               d = number(text.substr(8, 2));
    if (!y || !mo || !d) return std::nullopt;
    return unixSeconds(*y, *mo, *d, text.substr(11));
  }
  // "Mmm dd HH:MM:SS YYYY", the day padded with a space.
  static constexpr std::array<std::string_view, 12> kMonths = {
      "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (text.size() != 20 || text[3] != ' ' || text[6] != ' ' || text[15] != ' ') return std::nullopt;
  int month = 0;
  for (std::size_t i = 0; i < kMonths.size(); ++i)
    if (text.substr(0, 3) == kMonths[i]) month = static_cast<int>(i) + 1;
  const auto d = number(trim(text.substr(4, 2))), y = number(text.substr(16, 4));
  if (month == 0 || !d || !y) return std::nullopt;
  return unixSeconds(*y, month, *d, text.substr(7, 8));
}

Probe::Certificate certificateFromLines(std::span<const std::string> lines) {
  std::string_view subject, issuer, expires;
  bool hasSubject = false, hasIssuer = false;
  for (const std::string& line : lines) {
    const std::string_view l = line;
    if (l.starts_with("Subject:")) subject = l.substr(8), hasSubject = true;
    if (l.starts_with("Issuer:")) issuer = l.substr(7), hasIssuer = true;
    if (l.starts_with("Expire date:")) expires = l.substr(12);
  }
  Probe::Certificate c;
  if (!hasSubject) return c;
  const auto subjectName = parseOneLineName(subject);
  c.Subject = shownName(subjectName);
  c.Issuer = shownName(parseOneLineName(issuer));
  c.Expires = parseCertificateDate(expires).value_or(0);
  c.SelfSigned = hasIssuer && trim(subject) == trim(issuer);
  return c;
}

}  // namespace kelvorn
