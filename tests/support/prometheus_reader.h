// A strict reader of the Prometheus text exposition format, for tests: what
// it accepts, the textfile collector accepts too.
#pragma once

#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kelvorn::test {

struct Sample {
  std::string name;
  std::map<std::string, std::string> labels;
  double value = 0;
};

struct Exposition {
  std::vector<Sample> samples;
  std::map<std::string, std::string> help, type;
  std::string error;  // empty when the whole text is valid

  std::vector<const Sample*> of(std::string_view name) const {
    std::vector<const Sample*> out;
    for (const auto& s : samples) {
      if (s.name == name) out.push_back(&s);
    }
    return out;
  }
};

inline bool metricName(std::string_view n) {
  if (n.empty()) return false;
  for (std::size_t i = 0; i < n.size(); ++i) {
    const char c = n[i];
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' ||
                    (i > 0 && c >= '0' && c <= '9');
    if (!ok) return false;
  }
  return true;
}

inline Exposition parseExposition(std::string_view text) {
  Exposition e;
  if (text.empty() || text.back() != '\n') {
    e.error = "the text does not end with a line feed";
    return e;
  }
  std::set<std::string> series, finished;
  std::string current;
  int lineNo = 0;
  auto fail = [&](const std::string& why) {
    e.error = "line " + std::to_string(lineNo) + ": " + why;
    return e;
  };
  while (!text.empty()) {
    ++lineNo;
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl + 1);
    if (line.starts_with("# HELP ") || line.starts_with("# TYPE ")) {
      const bool isType = line[2] == 'T';
      std::string_view rest = line.substr(7);
      const std::size_t sp = rest.find(' ');
      const std::string name(rest.substr(0, sp));
      const std::string value(sp == std::string_view::npos ? "" : rest.substr(sp + 1));
      if (!metricName(name)) return fail("bad metric name " + name);
      auto& table = isType ? e.type : e.help;
      if (table.contains(name)) return fail("second " + std::string(isType ? "TYPE" : "HELP"));
      if (isType && value != "gauge" && value != "counter" && value != "untyped" &&
          value != "histogram" && value != "summary") {
        return fail("bad type " + value);
      }
      if (isType && (current == name || finished.contains(name))) {
        return fail("TYPE after samples of " + name);
      }
      table[name] = value;
      continue;
    }
    if (line.starts_with("#")) continue;
    if (line.empty()) return fail("empty line");
    Sample s;
    std::size_t i = 0;
    while (i < line.size() && line[i] != '{' && line[i] != ' ') ++i;
    s.name = std::string(line.substr(0, i));
    if (!metricName(s.name)) return fail("bad metric name " + s.name);
    if (i < line.size() && line[i] == '{') {
      ++i;
      while (i < line.size() && line[i] != '}') {
        std::size_t eq = line.find('=', i);
        if (eq == std::string_view::npos) return fail("label without =");
        const std::string label(line.substr(i, eq - i));
        if (!metricName(label) || label.find(':') != std::string::npos) {
          return fail("bad label name " + label);
        }
        i = eq + 1;
        if (i >= line.size() || line[i] != '"') return fail("label value not quoted");
        ++i;
        std::string value;
        for (;; ++i) {
          if (i >= line.size()) return fail("label value not closed");
          const char c = line[i];
          if (c == '"') break;
          if (c == '\\') {
            if (++i >= line.size()) return fail("escape at end");
            const char x = line[i];
            if (x == 'n') {
              value += '\n';
            } else if (x == '\\' || x == '"') {
              value += x;
            } else {
              return fail(std::string("bad escape \\") + x);
            }
            continue;
          }
          value += c;
        }
        ++i;  // the closing quote
        if (s.labels.contains(label)) return fail("label twice: " + label);
        s.labels[label] = value;
        if (i < line.size() && line[i] == ',') ++i;
      }
      if (i >= line.size()) return fail("labels not closed");
      ++i;  // '}'
    }
    if (i >= line.size() || line[i] != ' ') return fail("no value");
    const std::string number(line.substr(i + 1));
    char* end = nullptr;
    s.value = std::strtod(number.c_str(), &end);
    if (number.empty() || end != number.c_str() + number.size()) return fail("bad value " + number);
    if (s.name != current) {
      if (finished.contains(s.name)) return fail("samples of " + s.name + " not together");
      if (!current.empty()) finished.insert(current);
      current = s.name;
    }
    std::string key = s.name;
    for (const auto& [k, v] : s.labels) key += "\x1f" + k + "=" + v;
    if (!series.insert(key).second) return fail("duplicate series of " + s.name);
    e.samples.push_back(std::move(s));
  }
  return e;
}

}  // namespace kelvorn::test
