#include "project/project_files.h"

#include <nlohmann/json.hpp>

#include <vector>

namespace kelvorn {
namespace {

std::string_view trim(std::string_view s) {
  const std::size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

// Calls fn(line) for each line until it returns false.
template <typename Fn>
void eachLine(std::string_view text, Fn&& fn) {
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    if (!fn(text.substr(0, nl))) return;
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
  }
}

std::optional<std::string> named(std::string value) {
  if (value.empty()) return std::nullopt;
  return value;
}

// A TOML one-line string at the start of v: "basic" with backslash escapes
// taken as the character they escape, or 'literal'.
std::optional<std::string> tomlString(std::string_view v) {
  if (v.empty() || (v[0] != '"' && v[0] != '\'')) return std::nullopt;
  const char quote = v[0];
  // Multi-line strings ("""...""") never hold a project's name.
  if (v.size() >= 3 && v[1] == quote && v[2] == quote) return std::nullopt;
  std::string out;
  for (std::size_t i = 1; i < v.size(); ++i) {
    if (v[i] == quote) {
      const std::string_view rest = trim(v.substr(i + 1));
      if (!rest.empty() && rest[0] != '#') return std::nullopt;
      return out;
    }
    if (v[i] == '\\' && quote == '"') {
      if (++i == v.size()) break;
    }
    out += v[i];
  }
  return std::nullopt;  // no closing quote
}

std::string decodeXmlText(std::string_view s) {
  static constexpr std::pair<std::string_view, char> kEntities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    bool replaced = false;
    for (const auto& [entity, c] : kEntities) {
      if (s.substr(i).starts_with(entity)) {
        out += c;
        i += entity.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out += s[i++];
  }
  return out;
}

}  // namespace

std::optional<std::string> packageJsonName(std::string_view text) {
  const auto doc = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  const auto it = doc.find("name");
  if (it == doc.end() || !it->is_string()) return std::nullopt;
  return named(it->get<std::string>());
}

std::optional<std::string> tomlTableString(std::string_view text, std::string_view table,
                                           std::string_view key) {
  bool inTable = false;
  std::optional<std::string> found;
  eachLine(text, [&](std::string_view raw) {
    const std::string_view line = trim(raw);
    if (line.empty() || line[0] == '#') return true;
    if (line[0] == '[') {
      const std::size_t close = line.find(']');
      inTable = close != std::string_view::npos && line[1] != '[' &&
                trim(line.substr(1, close - 1)) == table;
      return true;
    }
    if (!inTable) return true;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return true;
    std::string_view k = trim(line.substr(0, eq));
    if (k.size() >= 2 && (k.front() == '"' || k.front() == '\'') && k.back() == k.front())
      k = k.substr(1, k.size() - 2);
    if (k != key) return true;
    found = tomlString(trim(line.substr(eq + 1)));
    return false;
  });
  if (!found) return std::nullopt;
  return named(std::move(*found));
}

std::optional<std::string> pyprojectName(std::string_view text) {
  return tomlTableString(text, "project", "name");
}

std::optional<std::string> cargoName(std::string_view text) {
  return tomlTableString(text, "package", "name");
}

std::optional<std::string> goModule(std::string_view text) {
  std::optional<std::string> found;
  eachLine(text, [&](std::string_view raw) {
    std::string_view line = trim(raw.substr(0, raw.find("//")));
    if (!line.starts_with("module") || line.size() < 7 || (line[6] != ' ' && line[6] != '\t'))
      return true;
    std::string_view path = trim(line.substr(6));
    if (path.size() >= 2 && (path.front() == '"' || path.front() == '`')) {
      if (path.back() != path.front()) return false;  // malformed: no name
      path = path.substr(1, path.size() - 2);
    }
    if (path.find_first_of(" \t\"`") == std::string_view::npos) found = std::string(path);
    return false;
  });
  if (!found) return std::nullopt;
  return named(std::move(*found));
}

std::optional<std::string> pomArtifactId(std::string_view text) {
  // Just enough of XML to know each element's place: declarations,
  // comments and CDATA are stepped over, every tag must be closed in order.
  std::vector<std::string_view> open;
  std::string chars;
  std::size_t at = 0;
  const auto skipPast = [&](std::string_view end) {
    const std::size_t e = text.find(end, at);
    if (e == std::string_view::npos) return false;
    at = e + end.size();
    return true;
  };
  while (at < text.size()) {
    const std::size_t lt = text.find('<', at);
    if (lt == std::string_view::npos) break;
    if (open.size() == 2) chars.append(text.substr(at, lt - at));
    at = lt;
    const std::string_view rest = text.substr(at);
    if (rest.starts_with("<!--")) {
      if (!skipPast("-->")) return std::nullopt;
    } else if (rest.starts_with("<![CDATA[")) {
      const std::size_t from = at + 9;
      if (!skipPast("]]>")) return std::nullopt;
      if (open.size() == 2) chars.append(text.substr(from, at - 3 - from));
    } else if (rest.starts_with("<?") || rest.starts_with("<!")) {
      if (!skipPast(">")) return std::nullopt;
    } else {
      const std::size_t gt = text.find('>', at);
      if (gt == std::string_view::npos) return std::nullopt;
      std::string_view tag = text.substr(at + 1, gt - at - 1);
      at = gt + 1;
      const bool closing = tag.starts_with('/');
      const bool empty = tag.ends_with('/');
      if (closing) tag.remove_prefix(1);
      std::string_view name = tag.substr(0, tag.find_first_of(" \t\r\n/"));
      if (const std::size_t colon = name.find(':'); colon != std::string_view::npos)
        name.remove_prefix(colon + 1);
      if (name.empty()) return std::nullopt;
      if (closing) {
        if (open.empty() || open.back() != name) return std::nullopt;
        if (open.size() == 2 && open[0] == "project" && name == "artifactId")
          return named(decodeXmlText(trim(chars)));
        open.pop_back();
      } else if (!empty) {
        if (open.empty() && name != "project") return std::nullopt;
        open.push_back(name);
        chars.clear();
      }
    }
  }
  return std::nullopt;
}

}  // namespace kelvorn
