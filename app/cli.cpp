#include "app/cli.h"

#include <charconv>
#include <optional>

#include "core/platform.h"
#include "core/types.h"
#include "why/check.h"

namespace kelvorn {
namespace {

std::optional<bool> parseBool(const std::string& v) {
  if (v == "1" || v == "t" || v == "T" || v == "true" || v == "TRUE" || v == "True") return true;
  if (v == "0" || v == "f" || v == "F" || v == "false" || v == "FALSE" || v == "False") {
    return false;
  }
  return std::nullopt;
}

std::optional<long long> parsePortValue(const std::string& v) {
  long long n = 0;
  const char* first = v.data();
  const char* last = v.data() + v.size();
  if (first != last && *first == '+') ++first;
  auto [end, ec] = std::from_chars(first, last, n);
  if (first == last || ec != std::errc() || end != last) return std::nullopt;
  return n;
}

CliExit problem(const std::string& line) {
  return {2, line + "\n" + usage()};
}

}  // namespace

std::string usage() {
  return "Usage of kelvorn:\n"
         "  -format string\n"
         "    \tthe output of -scan-once: json or prometheus (default \"json\")\n"
         "  -headless\n"
         "    \tserve only, do not open a window\n"
         "  -history [port]\n"
         "    \tprint the event history, or only this port's events, and exit (status 1 when\n"
         "    \tthere are none)\n"
         "  -port int\n"
         "    \tlocal port for the Kelvorn window (default 47290)\n"
         "  -scan-once\n"
         "    \tprint one scan as JSON and exit (diagnostics)\n"
         "  -version\n"
         "    \tprint the version and exit\n"
         "  -who int\n"
         "    \tprint what listens on this port and exit (status 1 when nothing does)\n"
         "  -why [tcp/|udp/]port\n"
         "    \tprint why a program cannot use this port and exit (status 1 when it cannot)\n";
}

std::string versionLine() {
  return std::string("kelvorn ") + kVersion + " " + osName() + "-" + kArchName + "\n";
}

std::expected<Options, CliExit> parseCommandLine(const std::vector<std::string>& args) {
  Options opt;
  bool formatGiven = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') break;  // first non-switch ends parsing
    std::size_t dashes = arg[1] == '-' ? 2 : 1;
    if (dashes == 2 && arg.size() == 2) break;  // "--"
    std::string name = arg.substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return std::unexpected(problem("bad flag syntax: " + arg));
    }
    std::optional<std::string> value;
    if (auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    }
    if (name == "h" || name == "help") return std::unexpected(CliExit{0, usage()});
    if (name == "version") return std::unexpected(CliExit{0, versionLine(), true});

    if (name == "headless" || name == "scan-once") {
      bool on = true;
      if (value) {
        auto b = parseBool(*value);
        if (!b) {
          return std::unexpected(
              problem("invalid boolean value \"" + *value + "\" for -" + name + ": parse error"));
        }
        on = *b;
      }
      (name == "headless" ? opt.headless : opt.scanOnce) = on;
    } else if (name == "history") {
      opt.history = true;
      // Its port is optional: the next argument is taken for it unless it
      // is a switch.
      if (!value && i + 1 < args.size() && !args[i + 1].starts_with("-")) value = args[++i];
      if (!value) continue;
      const std::string bad = "invalid value \"" + *value + "\" for flag -history: ";
      auto n = parsePortValue(*value);
      if (!n) return std::unexpected(problem(bad + "parse error"));
      if (*n < 1 || *n > 65535) return std::unexpected(problem(bad + "value out of range"));
      opt.historyPort = static_cast<int>(*n);
    } else if (name == "why") {
      if (!value) {
        if (i + 1 >= args.size()) return std::unexpected(problem("flag needs an argument: -why"));
        value = args[++i];
      }
      auto target = parseWhyTarget(*value);
      if (!target) {
        return std::unexpected(problem("invalid value \"" + *value +
                                       "\" for flag -why: use N, tcp/N or udp/N (N 1 to 65535)"));
      }
      opt.why = target->second;
      opt.whyUdp = target->first == Protocol::UDP;
    } else if (name == "port" || name == "who" || name == "format") {
      if (!value) {
        if (i + 1 >= args.size()) {
          return std::unexpected(problem("flag needs an argument: -" + name));
        }
        value = args[++i];
      }
      const std::string bad = "invalid value \"" + *value + "\" for flag -" + name + ": ";
      if (name == "format") {
        if (*value == "json") {
          opt.format = Options::Format::Json;
        } else if (*value == "prometheus") {
          opt.format = Options::Format::Prometheus;
        } else {
          return std::unexpected(problem(bad + "use json or prometheus"));
        }
        formatGiven = true;
        continue;
      }
      auto n = parsePortValue(*value);
      if (!n) return std::unexpected(problem(bad + "parse error"));
      // Nothing can listen on port 0, so -who needs a real port.
      const long long lowest = name == "who" ? 1 : 0;
      if (*n < lowest || *n > 65535) return std::unexpected(problem(bad + "value out of range"));
      (name == "port" ? opt.port : opt.who) = static_cast<int>(*n);
    } else {
      return std::unexpected(problem("flag provided but not defined: -" + name));
    }
  }
  // Each prints its own report and exits: asked together, one would be
  // silently dropped.
  if (opt.who != 0 && opt.scanOnce) {
    return std::unexpected(problem("flags -who and -scan-once cannot be used together"));
  }
  if (opt.why != 0 && opt.scanOnce) {
    return std::unexpected(problem("flags -why and -scan-once cannot be used together"));
  }
  if (opt.why != 0 && opt.who != 0) {
    return std::unexpected(problem("flags -who and -why cannot be used together"));
  }
  if (opt.history) {
    for (auto [asked, flag] : {std::pair{opt.scanOnce, "-scan-once"},
                               std::pair{opt.who != 0, "-who"}, std::pair{opt.why != 0, "-why"}}) {
      if (asked) {
        return std::unexpected(
            problem(std::string("flags -history and ") + flag + " cannot be used together"));
      }
    }
  }
  if (formatGiven && !opt.scanOnce) {
    return std::unexpected(problem("flag -format works only with -scan-once"));
  }
  return opt;
}

}  // namespace kelvorn
