#include "server/api/router.h"

#include "server/api/reply.h"

namespace kelvorn {

Router::Router(std::function<Route(Route)> wrap) : wrap_(std::move(wrap)) {
  fallback_.handler = [](const Request&, Response& res) {
    plainError(res, 404, "404 page not found");
  };
  fallback_.runs = Runs::OnIoThread;
  fallback_.readsBody = false;
  if (wrap_) fallback_ = wrap_(std::move(fallback_));
}

void Router::handle(std::string pattern, Handler h, Runs runs, Body body) {
  Route route{std::move(h), runs, body == Body::Read, {}};
  if (wrap_) route = wrap_(std::move(route));
  if (pattern == "/") {
    fallback_ = std::move(route);
  } else {
    exact_.emplace_back(std::move(pattern), std::move(route));
  }
}

const Route& Router::route(std::string_view path) const {
  for (const auto& [pattern, r] : exact_) {
    if (pattern == path) return r;
  }
  return fallback_;
}

}  // namespace kelvorn
