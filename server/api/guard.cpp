#include "server/api/guard.h"

#include <algorithm>

#include "core/secret.h"
#include "server/api/reply.h"

namespace kelvorn {

std::string queryValue(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    std::string_view pair = query.substr(0, query.find('&'));
    query.remove_prefix(std::min(query.size(), pair.size() + 1));
    if (pair.size() > name.size() && pair.starts_with(name) && pair[name.size()] == '=')
      return std::string(pair.substr(name.size() + 1));
  }
  return {};
}

std::string suppliedKey(const Request& req) {
  if (req.hasHeader(kKeyHeader)) return req.header(kKeyHeader);
  // An event stream cannot carry headers: its key may travel in the query.
  if (req.path == "/api/events") return queryValue(req.query, "k");
  return {};
}

bool Guard::carriesKey(const Request& head) const {
  return !key_.empty() && sameSecret(suppliedKey(head), key_);
}

bool Guard::admits(const Request& req, Response& res) const {
  // The page's own origin is the only caller: a Host other than the bound
  // address (or its localhost spelling) is a DNS-rebinding page, and a
  // foreign Origin on anything but GET is a cross-site write.
  std::string host = req.header("Host");
  std::string alt = addr_;
  if (auto p = alt.find("127.0.0.1"); p != std::string::npos) alt.replace(p, 9, "localhost");
  if (!req.hasHeader("Host") || (host != addr_ && host != alt)) {
    plainError(res, 403, "forbidden");
    return false;
  }
  if (req.method != "GET") {
    std::string origin = req.header("Origin");
    if (!origin.empty() && origin != "http://" + host) {
      plainError(res, 403, "forbidden");
      return false;
    }
  }
  // The interface acts as this user: only a caller that holds this launch's
  // key (the page opened with it, or a script that read the user's own
  // instance file) gets past here. Static files need none.
  if (req.path.starts_with("/api/") && !sameSecret(suppliedKey(req), key_)) {
    plainError(res, 403, "forbidden");
    return false;
  }
  return true;
}

}  // namespace kelvorn
