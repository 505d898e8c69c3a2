// Turning a host into the socket addresses a connection check dials. The
// rules are shared; each platform's connection file supplies the resolver
// call at the bottom.
#pragma once

#include <array>
#include <chrono>
#include <cstring>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace kelvorn {

// One socket address, its bytes as the system lays out a sockaddr_in or a
// sockaddr_in6 (28 bytes at most on every platform Kelvorn runs on).
struct Endpoint {
  int family = 0;
  std::array<unsigned char, 28> bytes{};
  int size = 0;
};

// "localhost", "LOCALHOST.", "app.localhost": names that always mean this
// computer and are never asked of a resolver.
bool isLocalhostName(std::string_view host);

// The addresses to dial for host:port, tried in order. Literal addresses
// (an IPv6 one may carry a zone: "fe80::1%2") and localhost names need no
// lookup; a name is looked up on a helper thread so that a slow resolver
// cannot outlast the deadline. Errors read "dial tcp: lookup HOST: ...".
std::expected<std::vector<Endpoint>, std::string> resolveEndpoints(
    const std::string& host, int port, std::chrono::steady_clock::time_point deadline);

// The addresses of a resolver's answer list (addrinfo, ADDRINFOW: the same
// fields on every platform), skipping any that does not fit an Endpoint.
template <typename AddrInfo>
std::vector<Endpoint> endpointsOf(const AddrInfo* list) {
  std::vector<Endpoint> out;
  for (const AddrInfo* ai = list; ai; ai = ai->ai_next) {
    if (ai->ai_addrlen > sizeof(Endpoint::bytes)) continue;
    Endpoint e;
    e.family = ai->ai_family;
    e.size = static_cast<int>(ai->ai_addrlen);
    std::memcpy(e.bytes.data(), ai->ai_addr, ai->ai_addrlen);
    out.push_back(e);
  }
  return out;
}

// The same address with another port (an address resolved once for many
// ports).
Endpoint withPort(Endpoint e, int port);

// The addresses of a literal, or none when it is not one.
std::vector<Endpoint> literalEndpoints(const std::string& host, int port);
// The system resolver's answer, or its error text.
std::expected<std::vector<Endpoint>, std::string> lookupEndpoints(const std::string& host,
                                                                  int port);

// Platform side: the system resolver asked for host:port (a stream socket's
// addresses); with literalOnly, only a numeric address is accepted and no
// name is looked up. The error is the resolver's own text.
std::expected<std::vector<Endpoint>, std::string> systemEndpoints(const std::string& host, int port,
                                                                  bool literalOnly);

}  // namespace kelvorn
