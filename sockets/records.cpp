#include "sockets/records.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>

namespace kelvorn {
namespace {

std::string dotted(const std::uint8_t* a) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", a[0], a[1], a[2], a[3]);
  return buf;
}

}  // namespace

const char* protocolName(Protocol proto) {
  return proto == Protocol::TCP ? "TCP" : "UDP";
}

bool isLinkLocal(const std::uint8_t* a) {
  return a[0] == 0xFE && (a[1] & 0xC0) == 0x80;  // fe80::/10
}

std::string baseName(const std::string& path) {
  auto cut = path.find_last_of("\\/");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string ipString(std::span<const std::uint8_t> a) {
  if (a.size() == 4) return dotted(a.data());
  if (a.size() != 16) return {};
  static constexpr std::uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  if (std::memcmp(a.data(), kMappedPrefix, 12) == 0) return dotted(a.data() + 12);

  std::uint16_t groups[8];
  for (int i = 0; i < 8; ++i) groups[i] = static_cast<std::uint16_t>(a[2 * i] << 8 | a[2 * i + 1]);
  // The longest run of two or more zero groups (the first of equal runs)
  // becomes "::".
  int bestStart = -1, bestLen = 0;
  for (int i = 0; i < 8;) {
    if (groups[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && groups[j] == 0) ++j;
    if (j - i > bestLen && j - i >= 2) bestStart = i, bestLen = j - i;
    i = j;
  }
  std::string out;
  char buf[8];
  for (int i = 0; i < 8; ++i) {
    if (i == bestStart) {
      out += "::";
      i += bestLen - 1;
      continue;
    }
    if (!out.empty() && out.back() != ':') out += ':';
    std::snprintf(buf, sizeof buf, "%x", groups[i]);
    out += buf;
  }
  return out;
}

Listener listenerOf(const SocketRecord& r, const ProcessLookup& name, const ProcessLookup& path) {
  Listener l;
  l.Proto = protocolName(r.proto);
  l.Addr = ipString({r.addr, r.family == Family::IPv4 ? 4u : 16u});
  l.Scope = r.scope;
  l.Port = r.port;
  l.PID = r.pid;
  l.Path = r.pid <= 4 ? std::string() : path(r.pid);
  if (r.pid == 4) {
    l.Process = "System";
  } else {
    l.Process = l.Path.empty() ? name(r.pid) : baseName(l.Path);
  }
  return l;
}

std::vector<Listener> dedupe(std::vector<Listener> in) {
  struct Key {
    std::string proto;
    int port;
    std::int64_t pid;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const {
      return std::hash<std::string>()(k.proto) ^
             static_cast<std::size_t>(static_cast<std::uint64_t>(k.pid) * 0x9E3779B97F4A7C15u +
                                      static_cast<std::uint64_t>(k.port));
    }
  };
  // The first row of each key moves up to the front of `in`, in the order
  // met; the later ones merge into it.
  std::unordered_map<Key, std::size_t, KeyHash> first;
  first.reserve(in.size());
  std::size_t kept = 0;
  for (std::size_t i = 0; i < in.size(); ++i) {
    Listener& l = in[i];
    if (l.Process.empty() && !l.Path.empty()) l.Process = baseName(l.Path);
    auto [it, fresh] = first.try_emplace(Key{l.Proto, l.Port, l.PID}, kept);
    if (fresh) {
      if (i != kept) in[kept] = std::move(l);
      ++kept;
      continue;
    }
    // Containment is a substring test on the joined text, so "::" is not
    // added after "::1".
    Listener& into = in[it->second];
    if (into.Addr.find(l.Addr) == std::string::npos) into.Addr += ", " + l.Addr;
    if (into.Scope == 0) into.Scope = l.Scope;
  }
  // Sorting small stand-ins and then moving each row once costs far less
  // than swapping whole rows while sorting.
  struct Place {
    int port;
    const std::string* proto;
    std::size_t at;
  };
  std::vector<Place> order;
  order.reserve(kept);
  for (std::size_t i = 0; i < kept; ++i) order.push_back({in[i].Port, &in[i].Proto, i});
  std::sort(order.begin(), order.end(), [](const Place& a, const Place& b) {
    return a.port != b.port ? a.port < b.port : *a.proto < *b.proto;
  });
  std::vector<Listener> out;
  out.reserve(kept);
  for (const Place& p : order) out.push_back(std::move(in[p.at]));
  return out;
}

}  // namespace kelvorn
