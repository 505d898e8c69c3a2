// Exact-path routing: a pattern other than "/" matches only its own path;
// "/" catches every path that no other pattern matches.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "server/http/message.h"

namespace kelvorn {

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

}  // namespace kelvorn
