// Who may use the loopback interface: the page's own origin, holding this
// launch's key. Judged once per request, on its head, before any body is
// read.
#pragma once

#include <string>
#include <string_view>

#include "server/http/message.h"

namespace kelvorn {

// The request header that carries the launch key.
inline constexpr std::string_view kKeyHeader = "X-Kelvorn-Key";

// The key a request brings: the X-Kelvorn-Key header, or on the event
// stream the query parameter k; empty when none.
std::string suppliedKey(const Request& req);

// The value of the first name=value pair of a query ("a=1&k=2"), as
// written; empty when the name is absent.
std::string queryValue(std::string_view query, std::string_view name);

class Guard {
 public:
  // addr: "127.0.0.1:" and the bound port; key: the launch key (empty
  // refuses every /api/ request).
  Guard(std::string addr, std::string key) : addr_(std::move(addr)), key_(std::move(key)) {}

  // The Host, Origin and key checks: false, with the 403 in res, for a
  // caller that fails them. They need the head alone.
  bool admits(const Request& head, Response& res) const;

  // Whether the head carries this launch's key (the transport keeps a
  // place for such a caller whatever fills the connection cap).
  bool carriesKey(const Request& head) const;

 private:
  std::string addr_;
  std::string key_;
};

}  // namespace kelvorn
