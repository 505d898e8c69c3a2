#include "server/api/site.h"

#include <memory>

#include "server/api/action_routes.h"
#include "server/api/connections_route.h"
#include "server/api/guard.h"
#include "server/api/info_routes.h"
#include "server/api/lan_route.h"
#include "server/api/ports_routes.h"
#include "server/api/router.h"
#include "server/api/settings_route.h"
#include "server/api/static_files.h"
#include "server/api/why_route.h"

namespace kelvorn {
namespace {

// Headers of every reply: the page runs only its own files, talks only to
// this server, is never framed, and never hands its address to another site.
void setPageHeaders(Response& res) {
  res.set("Content-Security-Policy",
          "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
          "script-src 'self'; connect-src 'self'; frame-ancestors 'none'; base-uri 'none'; "
          "form-action 'none'");
  res.set("X-Content-Type-Options", "nosniff");
  res.set("Referrer-Policy", "no-referrer");
  res.set("X-Frame-Options", "DENY");
}

}  // namespace

Site buildSite(const ApiContext& ctx) {
  // The guard judges each head once, before its body is read; the
  // transport asks it first for every request, so a handler only ever sees
  // requests it admitted. Every reply that passes carries Cache-Control
  // "no-store".
  auto guard = std::make_shared<const Guard>(ctx.addr, ctx.key);
  auto mux = std::make_shared<Router>([guard](Route route) -> Route {
    route.handler = [next = std::move(route.handler)](const Request& req, Response& res) {
      setPageHeaders(res);
      res.set("Cache-Control", "no-store");
      next(req, res);
    };
    route.admits = [guard](const Request& head, Response& res) {
      setPageHeaders(res);
      return guard->admits(head, res);
    };
    return route;
  });
  mux->handle("/", serveStatic, Runs::OnIoThread, Body::Ignored);
  addInfoRoutes(*mux, ctx);
  addSettingsRoute(*mux, ctx);
  addPortsRoutes(*mux, ctx);
  addLanRoute(*mux, ctx);
  addActionRoutes(*mux, ctx);
  addWhyRoute(*mux, ctx);
  addConnectionsRoute(*mux, ctx);
  Response page;
  setPageHeaders(page);
  return {[mux](const Request& req) -> const Route& { return mux->route(req.path); },
          std::move(page.headers),
          [guard, count = ctx.keyedRequests](const Request& head) {
            const bool keyed = guard->carriesKey(head);
            if (keyed) ++*count;
            return keyed;
          }};
}

}  // namespace kelvorn
