// The router and the pieces of the handler tree that newMux puts together.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "server/http.h"

namespace kelvorn {

struct App;

// Exact-path routing: a pattern other than "/" matches only its own path;
// "/" catches every path that no other pattern matches.
// Whether a route's handler reads a request body at all.
enum class Body { Read, Ignored };

// Each route carries where it runs and whether it reads a body; a handler
// is on the worker pool, reading its body, unless it says otherwise. wrap,
// when given, puts every route behind the same checks (the guard). Without
// a "/" route, other paths answer 404.
class Router {
 public:
  explicit Router(std::function<Route(Route)> wrap = {});
  void handle(std::string pattern, Handler h, Runs runs = Runs::OnWorkerPool,
              Body body = Body::Read);
  const Route& route(std::string_view path) const;

 private:
  std::function<Route(Route)> wrap_;
  std::vector<std::pair<std::string, Route>> exact_;
  Route fallback_;
};

// The guard, the router, the page's files and the API endpoints.
Site newMux(App& app);

// The request header that carries the launch key.
inline constexpr std::string_view kKeyHeader = "X-Kelvorn-Key";

// The key a request brings: the X-Kelvorn-Key header, or on the event
// stream the query parameter k; empty when none.
std::string suppliedKey(const Request& req);

// The value of the first name=value pair of a query ("a=1&k=2"), as
// written; empty when the name is absent.
std::string queryValue(std::string_view query, std::string_view name);

}  // namespace kelvorn
