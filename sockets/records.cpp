#include "sockets/records.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <numeric>

namespace kelvorn {
namespace {

// Discovery writes an address for every socket: std::to_chars, without
// the format parsing of snprintf.
std::string dotted(const std::uint8_t* a) {
  std::string out;
  char buf[3];
  for (int i = 0; i < 4; ++i) {
    if (i > 0) out += '.';
    out.append(buf, std::to_chars(buf, buf + sizeof buf, a[i]).ptr);
  }
  return out;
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
    out.append(buf, std::to_chars(buf, buf + sizeof buf, groups[i], 16).ptr);
  }
  return out;
}

Listener listenerOf(const SocketRecord& r, const ProcessLookup& name, const ProcessLookup& path,
                    bool windowsIds) {
  Listener l;
  l.Proto = protocolName(r.proto);
  l.Addr = ipString({r.addr, r.family == Family::IPv4 ? 4u : 16u});
  l.Scope = r.scope;
  l.Port = r.port;
  l.PID = r.pid;
  if (!windowsIds && r.pid == 0) return l;
  l.Path = windowsIds && r.pid <= 4 ? std::string() : path(r.pid);
  if (windowsIds && r.pid == 4) {
    l.Process = "System";
  } else {
    l.Process = l.Path.empty() ? name(r.pid) : baseName(l.Path);
  }
  return l;
}

bool ownerMayHaveBound(std::uint64_t ownerStart, std::uint64_t bound) {
  return ownerStart == 0 || bound == 0 || ownerStart <= bound;
}

Listener endedOwnerListener(const SocketRecord& r) {
  Listener l;
  l.Proto = protocolName(r.proto);
  l.Addr = ipString({r.addr, r.family == Family::IPv4 ? 4u : 16u});
  l.Scope = r.scope;
  l.Port = r.port;
  l.PID = r.pid;
  l.OwnerEnded = true;
  return l;
}

bool ownerUnreadable(const Listener& l, bool windowsIds) {
  return !windowsIds && l.PID == 0;
}

bool openerEnded(const Listener& l) {
  return l.OwnerEnded || (l.PID != 0 && l.Process.empty());
}

std::vector<Listener> dedupe(std::vector<Listener> rows) {
  // Everything happens inside `rows`, through index lists: a second array
  // of rows would be fresh memory, and a thousand rows fill many pages.
  const std::size_t n = rows.size();
  for (Listener& l : rows) {
    if (l.Process.empty() && !l.Path.empty()) l.Process = baseName(l.Path);
  }
  // A socket whose opener has ended never merges with one of the process
  // that holds its ID now.
  const auto sameKey = [](const Listener& a, const Listener& b) {
    return a.Port == b.Port && a.PID == b.PID && a.Proto == b.Proto &&
           a.OwnerEnded == b.OwnerEnded;
  };
  // Rows of one protocol, port and process end up side by side, in the
  // order met; each group merges into its first row.
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const Listener &x = rows[a], &y = rows[b];
    if (x.Port != y.Port) return x.Port < y.Port;
    if (x.PID != y.PID) return x.PID < y.PID;
    if (const int c = x.Proto.compare(y.Proto); c != 0) return c < 0;
    if (x.OwnerEnded != y.OwnerEnded) return y.OwnerEnded;
    return a < b;
  });
  std::vector<bool> merged(n);
  for (std::size_t g = 0; g < n;) {
    Listener& kept = rows[order[g]];
    std::size_t next = g + 1;
    for (; next < n && sameKey(rows[order[next]], kept); ++next) {
      // Containment is a substring test on the joined text, so "::" is not
      // added after "::1".
      const Listener& l = rows[order[next]];
      if (kept.Addr.find(l.Addr) == std::string::npos) kept.Addr += ", " + l.Addr;
      if (kept.Scope == 0) kept.Scope = l.Scope;
      merged[order[next]] = true;
    }
    g = next;
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (merged[i]) continue;
    if (i != kept) rows[kept] = std::move(rows[i]);
    ++kept;
  }
  rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(kept), rows.end());

  // Sorted by port, then protocol: the index list is sorted, then each row
  // moves once, along the cycles of that order.
  order.resize(kept);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const Listener &x = rows[a], &y = rows[b];
    return x.Port != y.Port ? x.Port < y.Port : x.Proto < y.Proto;
  });
  for (std::size_t start = 0; start < kept; ++start) {
    if (order[start] == start) continue;
    Listener held = std::move(rows[start]);
    std::size_t to = start;
    for (;;) {
      const std::size_t from = order[to];
      order[to] = to;  // placed
      if (from == start) {
        rows[to] = std::move(held);
        break;
      }
      rows[to] = std::move(rows[from]);
      to = from;
    }
  }
  return rows;
}

}  // namespace kelvorn
