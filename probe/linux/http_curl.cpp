// The HTTP client backend on libcurl: one easy handle per request, no
// redirects, no proxy, no reuse, and one time-out that ends the transfer at
// the attempt's deadline, name resolution included.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/text.h"
#include "probe/certificate.h"
#include "probe/concat.h"
#include "probe/http_client.h"
#include "probe/url.h"

namespace kelvorn {
namespace {

// libcurl is loaded at the first web request rather than at start: it
// brings some thirty libraries whose loading would add milliseconds to
// every start, -scan-once and -who included, whether a web port is found
// or not.
struct Curl {
  decltype(&::curl_global_init) globalInit = nullptr;
  decltype(&::curl_easy_init) easyInit = nullptr;
  decltype(&::curl_easy_setopt) setopt = nullptr;
  decltype(&::curl_easy_perform) perform = nullptr;
  decltype(&::curl_easy_cleanup) cleanup = nullptr;
  decltype(&::curl_slist_append) slistAppend = nullptr;
  decltype(&::curl_slist_free_all) slistFree = nullptr;
  decltype(&::curl_easy_getinfo) getinfo = nullptr;

  bool ready() const { return cleanup != nullptr; }
};

template <typename Fn>
bool bind(void* lib, const char* name, Fn& fn) {
  fn = reinterpret_cast<Fn>(dlsym(lib, name));
  return fn != nullptr;
}

// Loaded once for the whole process and never unloaded; global set-up is
// done before any thread uses it. Without libcurl every web attempt fails,
// and ports are still checked by their connections.
const Curl& curl() {
  static const Curl loaded = [] {
    Curl c;
    void* lib = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return c;
    Curl all;
    if (bind(lib, "curl_global_init", all.globalInit) &&
        bind(lib, "curl_easy_init", all.easyInit) && bind(lib, "curl_easy_setopt", all.setopt) &&
        bind(lib, "curl_easy_perform", all.perform) &&
        bind(lib, "curl_slist_append", all.slistAppend) &&
        bind(lib, "curl_slist_free_all", all.slistFree) &&
        bind(lib, "curl_easy_getinfo", all.getinfo) &&
        bind(lib, "curl_easy_cleanup", all.cleanup) &&
        all.globalInit(CURL_GLOBAL_DEFAULT) == CURLE_OK) {
      c = all;
    }
    return c;
  }();
  return loaded;
}

struct EasyFree {
  void operator()(CURL* h) const { curl().cleanup(h); }
};
struct ListFree {
  void operator()(curl_slist* l) const { curl().slistFree(l); }
};

class Transfer {
 public:
  explicit Transfer(HttpSink& sink) : sink_(sink) {}

  static size_t onHeader(char* data, size_t size, size_t count, void* self) {
    return static_cast<Transfer*>(self)->header(std::string_view(data, size * count)) ? size * count
                                                                                      : 0;
  }
  static size_t onBody(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
    if (!t->headDone_) return 0;
    return t->sink_.body(std::string_view(data, size * count)) ? size * count : 0;
  }

  bool headDone() const { return headDone_; }
  // Whether any line of a response arrived (libcurl hands over whole lines
  // only: part of a line followed by silence counts as no answer).
  bool anyLine() const { return anyLine_; }

 private:
  bool header(std::string_view line) {
    anyLine_ = true;
    // Trailer lines after a chunked body are not part of the head.
    if (headDone_) return true;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
      head_ = {};
      std::size_t sp = line.find(' ');
      std::string_view code = sp == std::string_view::npos ? "" : line.substr(sp + 1, 3);
      auto n = parseInt(code);
      const std::size_t after = sp + 4;
      if (code.size() != 3 || !n || *n < 100 || (after < line.size() && line[after] != ' '))
        return false;
      head_.status = static_cast<int>(*n);
      return true;
    }
    if (line.empty()) {
      // An interim 1xx head is followed by the real one.
      if (head_.status >= 100 && head_.status < 200) return true;
      headDone_ = true;
      return sink_.head(head_);
    }
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || line[0] == ' ' || line[0] == '\t') return true;
    std::string name = asciiLower(line.substr(0, colon));
    std::string_view value = trimWhiteSpace(line.substr(colon + 1));
    auto first = [&](std::string& field) {
      if (field.empty()) field = value;
    };
    // The server's name is shown: valid UTF-8 from here on.
    if (name == "server" && head_.server.empty()) head_.server = validUtf8(value);
    if (name == "content-type") first(head_.contentType);
    if (name == "content-encoding") first(head_.contentEncoding);
    if (name == "location" && !head_.hasLocation) {
      head_.location = value;
      head_.hasLocation = true;
    }
    return true;
  }

  HttpSink& sink_;
  HttpHead head_;
  bool headDone_ = false;
  bool anyLine_ = false;
};

// libcurl's resolve entry for a host already resolved:
// "name:port:addr,[v6addr],...". Empty for a literal host, which needs none,
// and when no address can be written.
std::string resolveEntry(const HttpTarget& target, std::span<const Endpoint> addresses) {
  unsigned char probe[sizeof(in6_addr)];
  if (addresses.empty() || inet_pton(AF_INET, target.host.c_str(), probe) == 1 ||
      inet_pton(AF_INET6, target.host.c_str(), probe) == 1)
    return {};
  std::string list;
  for (const Endpoint& e : addresses) {
    char text[INET6_ADDRSTRLEN] = {};
    const void* at = nullptr;
    if (e.family == AF_INET) at = &reinterpret_cast<const sockaddr_in*>(e.bytes.data())->sin_addr;
    if (e.family == AF_INET6)
      at = &reinterpret_cast<const sockaddr_in6*>(e.bytes.data())->sin6_addr;
    if (!at || !inet_ntop(e.family, at, text, sizeof text)) continue;
    if (!list.empty()) list += ',';
    list += e.family == AF_INET6 ? concat({"[", text, "]"}) : std::string(text);
  }
  if (list.empty()) return {};
  return concat({target.host, ":", std::to_string(target.port), ":", list});
}

}  // namespace

FetchEnd httpFetch(const HttpTarget& target, const std::string& hostHeader,
                   std::chrono::milliseconds connectTimeout, SteadyTime deadline, HttpSink& sink,
                   std::span<const Endpoint> addresses) {
  const Curl& lib = curl();
  if (!lib.ready()) return FetchEnd::Failed;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return FetchEnd::Failed;

  std::unique_ptr<CURL, EasyFree> h(lib.easyInit());
  if (!h) return FetchEnd::Failed;
  std::unique_ptr<curl_slist, ListFree> headers;
  for (const std::string& line : {concat({"Host: ", hostHeader}), std::string("Connection: close"),
                                  std::string("Accept-Encoding: gzip"), std::string("Accept:")}) {
    curl_slist* more = lib.slistAppend(headers.get(), line.c_str());
    if (!more) return FetchEnd::Failed;
    (void)headers.release();
    headers.reset(more);
  }
  // The host was resolved already: libcurl dials those addresses and keeps
  // the name for the server name and the certificate.
  std::unique_ptr<curl_slist, ListFree> resolved;
  if (const std::string entry = resolveEntry(target, addresses); !entry.empty()) {
    resolved.reset(lib.slistAppend(nullptr, entry.c_str()));
    if (!resolved) return FetchEnd::Failed;
  }
  const std::string url = urlText(target);
  Transfer transfer(sink);
  CURL* c = h.get();
  lib.setopt(c, CURLOPT_URL, url.c_str());
  lib.setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  lib.setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  lib.setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  lib.setopt(c, CURLOPT_PATH_AS_IS, 1L);
  // An empty proxy and "*" for no-proxy: the environment's proxy variables
  // are ignored.
  lib.setopt(c, CURLOPT_PROXY, "");
  lib.setopt(c, CURLOPT_NOPROXY, "*");
  lib.setopt(c, CURLOPT_SSL_VERIFYPEER, 0L);
  lib.setopt(c, CURLOPT_SSL_VERIFYHOST, 0L);
  lib.setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  lib.setopt(c, CURLOPT_FORBID_REUSE, 1L);
  lib.setopt(c, CURLOPT_FRESH_CONNECT, 1L);
  lib.setopt(c, CURLOPT_NOSIGNAL, 1L);
  // Content coding is undone by the caller, which caps the decoded bytes.
  lib.setopt(c, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  lib.setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
             static_cast<long>(std::min(connectTimeout, left).count()));
  lib.setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
  lib.setopt(c, CURLOPT_USERAGENT, kUserAgent);
  lib.setopt(c, CURLOPT_HTTPHEADER, headers.get());
  if (resolved) lib.setopt(c, CURLOPT_RESOLVE, resolved.get());
  lib.setopt(c, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
  lib.setopt(c, CURLOPT_HEADERDATA, &transfer);
  lib.setopt(c, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
  lib.setopt(c, CURLOPT_WRITEDATA, &transfer);
  const bool tls = target.scheme == "https";
  // The certificate chain in text: kept by libcurl once the handshake is
  // done, whatever happens to the request after it.
  if (tls) lib.setopt(c, CURLOPT_CERTINFO, 1L);
  // The outcome is in what reached the sink: an error after the head (a
  // cut-off body, the deadline, the body limit) leaves the response valid.
  const CURLcode done = lib.perform(c);
  if (tls) {
    curl_certinfo* chain = nullptr;
    if (lib.getinfo(c, CURLINFO_CERTINFO, &chain) == CURLE_OK && chain &&
        chain->num_of_certs > 0 && chain->certinfo) {
      // The server's own certificate comes first.
      std::vector<std::string> lines;
      for (const curl_slist* l = chain->certinfo[0]; l; l = l->next)
        if (l->data) lines.emplace_back(l->data);
      if (Probe::Certificate cert = certificateFromLines(lines); !cert.empty())
        sink.certificate(cert);
    }
  }
  if (transfer.headDone()) return FetchEnd::Head;
  return done == CURLE_OPERATION_TIMEDOUT && !transfer.anyLine() ? FetchEnd::Silent
                                                                 : FetchEnd::Failed;
}

}  // namespace kelvorn
