// One web attempt against an open TCP port (the page's title comes from the
// rules in probe/title.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/types.h"
#include "probe/resolve.h"

namespace kelvorn {

// What one GET for "/" found out. Status 0 means no response was received;
// then every other value is empty too.
struct WebResult {
  int Status = 0;
  std::string Server;
  std::string Title;
  std::string Link;
  std::int64_t ElapsedMs = 0;
  // With Status 0: the port accepted the connection and the time ran out
  // before any answer came.
  bool Silent = false;
  // The certificate of the first request's TLS handshake (over HTTPS),
  // kept whatever the answer; empty when there was none.
  Probe::Certificate Cert;
  // The address of a redirect that was not followed because it leads to
  // another host or to a connect-only port; the redirect response is then
  // the answer. Empty otherwise.
  std::string RedirectNotFollowed;
};

// Makes one attempt with scheme "http" or "https". Never fails: every
// failure is Status 0. The whole attempt, redirects and body included, ends
// within timeout + kWebGrace. Redirects are followed only on host (this
// computer's loopback names count as one) and never to a connect-only port.
// addresses: what host was resolved to already, handed to the client for the
// requests to host itself.
WebResult httpProbe(std::string_view scheme, const std::string& host, int port,
                    std::chrono::milliseconds timeout, std::span<const Endpoint> addresses = {});

inline constexpr std::chrono::milliseconds kWebGrace{800};
// The most body bytes (after gzip decoding) that an attempt reads.
inline constexpr std::size_t kWebBodyLimit = 65536;

// The link the user opens for a web service on host:port.
std::string webLink(std::string_view scheme, std::string_view host, int port);

}  // namespace kelvorn
