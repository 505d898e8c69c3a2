// One web attempt: GET "/" over HTTP or HTTPS, redirects followed by hand,
// the body decoded and capped, then the title rules.
#include "probe/concat.h"
#include "probe/web_probe.h"

#include <zlib.h>

#include <array>
#include <functional>

#include "core/text.h"
#include "probe/catalogue.h"
#include "probe/http_client.h"
#include "probe/probe.h"
#include "probe/title.h"
#include "probe/url.h"

namespace kelvorn {
namespace {

// At most this many requests per attempt: two redirects are followed, and a
// third redirect response is the answer.
constexpr int kMaxRequests = 3;

bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// This computer's loopback names, which all reach the same listeners.
bool isLoopbackName(std::string_view host) {
  const std::string h = asciiLower(host);
  return h == "localhost" || h == "127.0.0.1" || h == "::1";
}

// Whether a redirect may be followed to target from a probe of host: only
// on the host the probe was asked about (for this computer, any of its
// loopback names), so that a page cannot send Kelvorn's requests to another
// computer, and never to a port that gets a connection and not a byte, so
// that a page cannot make Kelvorn write to a database or a controller.
bool mayFollowTo(std::string_view host, const HttpTarget& target) {
  const bool sameHost = asciiLower(target.host) == asciiLower(host) ||
                        (isLoopbackName(target.host) && isLoopbackName(host));
  if (!sameHost) return false;
  const KnownLookup known = lookupPort(target.port);
  return !(known.found && known.entry.Passive);
}

// Collects one response: its head, and its body decoded from gzip when the
// server says so, never more than kWebBodyLimit decoded bytes. A gzip bomb
// therefore costs at most the limit, and a stream of empty deflate blocks
// only time, which the attempt's deadline bounds.
class Collector final : public HttpSink {
 public:
  // allowed: whether a redirect to a location may be followed.
  using Allowed = std::function<bool(const std::string& location)>;
  Collector(bool mayFollow, const Allowed& allowed) : mayFollow_(mayFollow), allowed_(allowed) {}
  ~Collector() override {
    if (gzip_) inflateEnd(&zs_);
  }
  Collector(const Collector&) = delete;
  Collector& operator=(const Collector&) = delete;

  bool head(const HttpHead& h) override {
    head_ = h;
    gotHead_ = true;
    if (mayFollow_ && isRedirect(h.status) && !h.location.empty()) {
      follows_ = allowed_(h.location);
      declined_ = !follows_;
    }
    if (follows_) return false;
    if (asciiLower(trimWhiteSpace(h.contentEncoding)) == "gzip") {
      gzip_ = inflateInit2(&zs_, 16 + MAX_WBITS) == Z_OK;
      if (!gzip_) return false;
    }
    return true;
  }

  bool body(std::string_view bytes) override {
    if (!gzip_) {
      body_.append(bytes.substr(0, kWebBodyLimit - body_.size()));
      return body_.size() < kWebBodyLimit;
    }
    return inflateSome(bytes);
  }

  void certificate(const Probe::Certificate& c) override { cert_ = c; }

  bool gotHead() const { return gotHead_; }
  const Probe::Certificate& cert() const { return cert_; }
  bool follows() const { return follows_; }
  // A redirect that was not followed: the response itself is the answer.
  bool declined() const { return declined_; }
  const HttpHead& response() const { return head_; }
  const std::string& bytes() const { return body_; }

 private:
  bool inflateSome(std::string_view in) {
    std::array<unsigned char, 16384> out{};
    zs_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs_.avail_in = static_cast<uInt>(in.size());
    while (body_.size() < kWebBodyLimit) {
      if (zs_.avail_in == 0) return true;
      zs_.next_out = out.data();
      zs_.avail_out = static_cast<uInt>(out.size());
      int rc = inflate(&zs_, Z_NO_FLUSH);
      std::size_t got = out.size() - zs_.avail_out;
      body_.append(reinterpret_cast<const char*>(out.data()),
                   std::min(got, kWebBodyLimit - body_.size()));
      if (rc == Z_STREAM_END) {
        // Another gzip member may follow, as in concatenated files.
        if (inflateReset(&zs_) != Z_OK) return false;
        continue;
      }
      if (rc != Z_OK && !(rc == Z_BUF_ERROR && got > 0)) return false;
    }
    return false;
  }

  bool mayFollow_;
  const Allowed& allowed_;
  bool follows_ = false;
  bool declined_ = false;
  bool gotHead_ = false;
  bool gzip_ = false;
  z_stream zs_{};
  HttpHead head_;
  std::string body_;
  Probe::Certificate cert_;
};

}  // namespace

WebResult httpProbe(std::string_view scheme, const std::string& host, int port,
                    std::chrono::milliseconds timeout, std::span<const Endpoint> addresses) {
  const bool loopback = host == "127.0.0.1" || host == "::1";
  const std::string firstHost = loopback ? concat({"localhost:", std::to_string(port)}) : hostPort(host, port);

  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + timeout + kWebGrace;

  std::string url = concat({scheme, "://", hostPort(host, port), "/"});
  auto parsed = parseHttpUrl(url);
  if (!parsed) return {};
  std::string hostHeader = firstHost;
  // The port's own certificate; a redirect may lead elsewhere.
  Probe::Certificate cert;
  const auto noAnswer = [&cert] {
    WebResult none;
    none.Cert = std::move(cert);
    return none;
  };

  // A location that leads off the host or to a connect-only port; any other
  // scheme (file:, ftp:, ...) is left to the loop below, which ends the
  // attempt unread.
  std::string declinedTo;
  const Collector::Allowed allowed = [&](const std::string& location) {
    std::string next = resolveUrl(url, location);
    auto target = parseHttpUrl(next);
    if (!target || mayFollowTo(host, target->target)) return true;
    declinedTo = std::move(next);
    return false;
  };

  for (int request = 1;; ++request) {
    Collector collector(request < kMaxRequests, allowed);
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return noAnswer();
    // The addresses are the host's: a redirect to another host is
    // resolved by the client itself.
    const bool sameHost = parsed->target.host == host;
    const FetchEnd end = httpFetch(parsed->target, hostHeader, timeout, deadline, collector,
                                   sameHost ? addresses : std::span<const Endpoint>{});
    if (request == 1) cert = collector.cert();
    if (end != FetchEnd::Head || !collector.gotHead()) {
      // After a redirect the port has answered.
      WebResult none = noAnswer();
      none.Silent = end == FetchEnd::Silent && request == 1;
      return none;
    }
    const HttpHead& head = collector.response();
    if (collector.follows()) {
      const std::string& location = head.location;
      std::string next = resolveUrl(url, location);
      parsed = parseHttpUrl(next);
      // Any other scheme (file:, ftp:, ...) ends the attempt unread.
      if (!parsed) return noAnswer();
      hostHeader = isRelativeRef(location) ? firstHost : parsed->authority;
      url = std::move(next);
      continue;
    }
    WebResult r;
    r.Status = head.status;
    r.Server = head.server;
    r.ElapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
    r.Title = pageTitle(collector.bytes(), head.contentType);
    r.Link = webLink(scheme, host, port);
    r.Cert = std::move(cert);
    if (collector.declined()) r.RedirectNotFollowed = validUtf8(declinedTo);
    return r;
  }
}

std::string webLink(std::string_view scheme, std::string_view host, int port) {
  const std::string linkHost =
      host == "127.0.0.1" || host == "::1" ? std::string("localhost") : urlHost(host);
  return concat({scheme, "://", linkHost, ":", std::to_string(port), "/"});
}

}  // namespace kelvorn
