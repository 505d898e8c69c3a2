#include "sockets/details.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "core/folders.h"
#include "core/text.h"
#include "sockets/client_counts.h"
#include "sockets/owners.h"
#include "sockets/records.h"

namespace kelvorn {
namespace {

constexpr std::string_view kKeyMark = "#k=";
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

// Calls fn for each address of a joined ", " address text.
template <typename Fn>
void forEachAddress(std::string_view addrs, Fn&& fn) {
  while (!addrs.empty()) {
    std::size_t comma = addrs.find(',');
    std::string_view a = addrs.substr(0, comma);
    while (!a.empty() && a.front() == ' ') a.remove_prefix(1);
    while (!a.empty() && a.back() == ' ') a.remove_suffix(1);
    if (!a.empty()) fn(a);
    addrs = comma == std::string_view::npos ? std::string_view{} : addrs.substr(comma + 1);
  }
}

bool isWildcard(std::string_view a) {
  return a == "0.0.0.0" || a == "::";
}
bool isLoopback(std::string_view a) {
  return a == "::1" || (a.starts_with("127.") && a.find(':') == std::string_view::npos);
}

bool covers(std::string_view addrs, std::string_view local) {
  bool hit = false;
  const bool ipv4 = local.find(':') == std::string_view::npos;
  forEachAddress(addrs, [&](std::string_view a) {
    // A socket on "::" also takes IPv4 connections when it is dual-stack.
    if (a == "::" || (a == "0.0.0.0" && ipv4) || a == local) hit = true;
  });
  return hit;
}

}  // namespace

bool parentStartedFirst(std::uint64_t parentBorn, std::uint64_t born) {
  return born != 0 && parentBorn != 0 && parentBorn <= born;
}

std::string exposureOf(std::string_view addrs) {
  int widest = -1;  // 0 local, 1 network, 2 all
  forEachAddress(addrs, [&](std::string_view a) {
    int w = isWildcard(a) ? 2 : isLoopback(a) ? 0 : 1;
    widest = std::max(widest, w);
  });
  static constexpr std::array<const char*, 3> kNames = {"local", "network", "all"};
  return widest < 0 ? std::string() : std::string(kNames[static_cast<std::size_t>(widest)]);
}

std::string tidyCommandLine(std::string_view raw) {
  std::string text = validUtf8(raw);
  // Hide the key that follows the marker, up to the end of its argument.
  for (std::size_t at = text.find(kKeyMark); at != std::string::npos;
       at = text.find(kKeyMark, at)) {
    const std::size_t from = at + kKeyMark.size();
    const std::size_t to = std::min(text.find_first_of(" \t\"", from), text.size());
    if (to > from) text.replace(from, to - from, kEllipsis);
    at = from;
  }
  if (text.size() > kCommandLineLimit) {
    std::size_t cut = kCommandLineLimit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
  }
  return text;
}

std::string joinArguments(std::string_view raw) {
  // The list ends with a NUL; a program that rewrote its title may pad the
  // rest of the area with more.
  while (!raw.empty() && raw.back() == '\0') raw.remove_suffix(1);
  if (raw.empty()) return {};
  std::string out;
  out.reserve(raw.size() + 8);
  bool first = true;
  for (;;) {
    const std::size_t nul = raw.find('\0');
    const std::string_view arg = raw.substr(0, nul);
    if (!first) out += ' ';
    first = false;
    if (arg.empty() || arg.find_first_of(" \t\"") != std::string_view::npos) {
      out += '"';
      for (char c : arg) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
      }
      out += '"';
    } else {
      out += arg;
    }
    if (nul == std::string_view::npos) break;
    raw.remove_prefix(nul + 1);
  }
  return out;
}

std::optional<std::uint32_t> effectiveUid(std::string_view text) {
  // "Uid:" then the real, effective, saved and file-system IDs, separated
  // by tabs.
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    if (!line.starts_with("Uid:")) continue;
    line.remove_prefix(4);
    std::optional<std::uint32_t> ids[2];
    for (auto& id : ids) {
      while (!line.empty() && (line.front() == '\t' || line.front() == ' ')) line.remove_prefix(1);
      std::uint32_t v = 0;
      const auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), v);
      if (ec != std::errc() || end == line.data()) return std::nullopt;
      id = v;
      line.remove_prefix(static_cast<std::size_t>(end - line.data()));
    }
    return ids[1];
  }
  return std::nullopt;
}

std::string systemdUnit(std::string_view text) {
  // "hierarchy:controllers:path" per line. The systemd hierarchy of the
  // older layout names itself; the unified one has the empty controller
  // list of hierarchy 0.
  std::string_view unified, named;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    const std::size_t c1 = line.find(':');
    const std::size_t c2 = c1 == std::string_view::npos ? c1 : line.find(':', c1 + 1);
    if (c2 == std::string_view::npos) continue;
    const std::string_view controllers = line.substr(c1 + 1, c2 - c1 - 1);
    const std::string_view path = line.substr(c2 + 1);
    if (controllers == "name=systemd") named = path;
    if (controllers.empty() && line.substr(0, c1) == "0") unified = path;
  }
  std::string_view path = named.empty() ? unified : named;
  // The innermost unit decides: a service may hold plain sub-groups of its
  // own, but a scope or slice below it is something else (a user's
  // application started under the user's service manager).
  while (!path.empty()) {
    const std::size_t slash = path.rfind('/');
    const std::string_view name = path.substr(slash == std::string_view::npos ? 0 : slash + 1);
    if (name.ends_with(".service")) return std::string(name);
    if (name.ends_with(".scope") || name.ends_with(".slice")) return {};
    if (slash == std::string_view::npos) break;
    path = path.substr(0, slash);
  }
  return {};
}

void countClients(std::vector<Listener>& listeners, std::span<const EstablishedConnection> connections) {
  std::unordered_map<int, std::vector<std::size_t>> byPort;
  for (std::size_t i = 0; i < listeners.size(); ++i) {
    listeners[i].Clients = 0;
    if (listeners[i].Proto == "TCP") byPort[listeners[i].Port].push_back(i);
  }
  if (byPort.empty()) return;
  for (const EstablishedConnection& c : connections) {
    auto rows = byPort.find(c.port);
    if (rows == byPort.end()) continue;
    const std::string local = ipString(std::span(c.addr, c.v6 ? 16u : 4u));
    for (std::size_t i : rows->second) {
      if (covers(listeners[i].Addr, local)) ++listeners[i].Clients;
    }
  }
}

std::optional<std::string> describe(std::vector<Listener>& listeners, DetailSource& source) {
  ClientCounts once;
  OwnerMemory fresh;
  return describe(listeners, source, once, fresh);
}

std::optional<std::string> describe(std::vector<Listener>& listeners, DetailSource& source,
                                    ClientCounts& counts, OwnerMemory& owners) {
  std::vector<std::uint32_t> pids;
  bool anyTcp = false;
  for (Listener& l : listeners) {
    l.Exposure = exposureOf(l.Addr);
    anyTcp = anyTcp || l.Proto == "TCP";
    // Nothing is asked about the process under the ID of an opener that
    // has ended: it is not the owner.
    if (l.PID > 0 && l.PID <= 0xFFFFFFFF && !l.OwnerEnded)
      pids.push_back(static_cast<std::uint32_t>(l.PID));
  }
  std::sort(pids.begin(), pids.end());
  pids.erase(std::unique(pids.begin(), pids.end()), pids.end());

  std::unordered_map<std::uint32_t, std::string> commandLines;
  commandLines.reserve(pids.size());
  for (std::uint32_t pid : pids)
    commandLines.emplace(pid, tidyCommandLine(source.commandLine(pid)));
  const ServiceNames services = source.services(pids);

  for (Listener& l : listeners) {
    if (l.OwnerEnded) continue;
    const auto pid = static_cast<std::uint32_t>(l.PID);
    if (auto c = commandLines.find(pid); c != commandLines.end() && l.PID > 0)
      l.Cmdline = c->second;
    if (auto s = services.find(pid); s != services.end() && l.PID > 0)
      l.Services = validUtf8(s->second);
  }
  describeOwners(listeners, pids, source, commandLines, services, owners, homeFolder());
  if (!anyTcp) return std::nullopt;
  return counts.fill(listeners, source.connections());
}

}  // namespace kelvorn
