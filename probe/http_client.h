// The seam between the web probe's rules and the platform's HTTP client:
// one request, no redirects followed, streamed to a sink. Following
// redirects, gzip decoding and the body limit are shared code above it, so
// both backends (libcurl on Linux, WinHTTP on Windows) behave alike.
#pragma once

#include <chrono>
#include <span>
#include <string>
#include <string_view>

#include "core/types.h"
#include "probe/resolve.h"

namespace kelvorn {

// A request address that passed the checks of probe/url.h.
struct HttpTarget {
  std::string scheme;  // "http" or "https"
  std::string host;    // name or address; IPv6 without brackets
  int port = 0;
  std::string path;    // origin form, percent-encoded: "/", "/a?b=c"
};

// The parts of a response head the probe uses; header values are the first
// of their name, trimmed.
struct HttpHead {
  int status = 0;
  std::string server;
  std::string contentType;
  std::string contentEncoding;
  std::string location;
  bool hasLocation = false;
};

class HttpSink {
 public:
  virtual ~HttpSink() = default;
  // The complete head of the final (non-1xx) response. Return false to
  // read none of its body.
  virtual bool head(const HttpHead& h) = 0;
  // Raw body bytes as they arrive (chunked framing removed, content coding
  // not). Return false to stop reading.
  virtual bool body(std::string_view bytes) = 0;
  // The leaf certificate of an HTTPS request whose TLS handshake
  // succeeded, whether or not an HTTP answer followed; called at most once,
  // before httpFetch returns.
  virtual void certificate(const Probe::Certificate&) {}
};

using SteadyTime = std::chrono::steady_clock::time_point;

// How one request ended.
enum class FetchEnd {
  Head,    // a response head reached the sink
  Failed,  // no head: refused, reset, not HTTP, or any other failure
  Silent,  // no head: the time ran out before any answer arrived
};

// Sends one GET with the probe's fixed client settings: no certificate
// checks, no proxy, a fresh connection closed afterwards, the given Host
// header, User-Agent, "Connection: close" and "Accept-Encoding: gzip".
// Returns within the deadline. Errors while reading the body do not count:
// the sink keeps what arrived. The sink is never called after the function
// has returned. addresses: what the target's host was resolved to already;
// a client that can dial them while keeping the name for the server name
// and the Host header does so (libcurl), one that cannot resolves the name
// itself (WinHTTP).
FetchEnd httpFetch(const HttpTarget& target, const std::string& hostHeader,
                   std::chrono::milliseconds connectTimeout, SteadyTime deadline, HttpSink& sink,
                   std::span<const Endpoint> addresses = {});

inline constexpr const char* kUserAgent = "Kelvorn/" KELVORN_VERSION " (health check)";

}  // namespace kelvorn
