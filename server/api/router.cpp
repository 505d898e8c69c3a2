// The handler tree of the loopback interface: the guard, the router and the
// table of API routes.

#include <memory>

#include "core/clock.h"
#include "core/folders.h"
#include "core/platform.h"
#include "core/secret.h"
#include "core/text.h"
#include "report/scan_json.h"
#include "server/actions.h"
#include "server/app.h"
#include "server/connections_endpoint.h"
#include "server/csv_export.h"
#include "server/endpoints.h"
#include "server/lan_endpoint.h"
#include "server/reply.h"
#include "server/settings.h"
#include "server/snapshot_routes.h"
#include "server/static_files.h"
#include "server/why_endpoint.h"

namespace kelvorn {
namespace {

// The POST-only routes refuse every other method before reading anything;
// the method name is compared exactly, so "post" is refused too.
bool requirePost(const Request& req, Response& res) {
  if (req.method == "POST") return true;
  plainError(res, 405, "POST");
  return false;
}

// The bodies of these routes are acted on, so they must be what the page
// sends: a form or a no-cors fetch from another site can only send
// text/plain, urlencoded or multipart bodies.
bool requireJson(const Request& req, Response& res) {
  std::string value = req.header("Content-Type");
  std::string_view type = trimOptionalSpace(std::string_view(value).substr(0, value.find(';')));
  if (asciiLower(type) == "application/json") return true;
  plainError(res, 415, "unsupported content type");
  return false;
}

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

bool App::admits(const Request& req, Response& res) const {
  // The page's own origin is the only caller: a Host other than the bound
  // address (or its localhost spelling) is a DNS-rebinding page, and a
  // foreign Origin on anything but GET is a cross-site write.
  std::string host = req.header("Host");
  std::string alt = addr;
  if (auto p = alt.find("127.0.0.1"); p != std::string::npos) alt.replace(p, 9, "localhost");
  if (!req.hasHeader("Host") || (host != addr && host != alt)) {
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
  if (req.path.starts_with("/api/") && !sameSecret(suppliedKey(req), key)) {
    plainError(res, 403, "forbidden");
    return false;
  }
  return true;
}

Handler App::guard(Handler next) {
  return [this, next = std::move(next)](const Request& req, Response& res) {
    if (!admits(req, res)) return;
    res.set("Cache-Control", "no-store");
    next(req, res);
  };
}

void App::routes(Router& mux) {
  mux.handle(
      "/api/ping",
      [this](const Request&, Response& res) {
        lastPing.store(unixSeconds());
        Json j = Json::object();
        j["version"] = kVersion;
        writeJSON(res, j);
      },
      Runs::OnIoThread, Body::Ignored);
  mux.handle("/api/info", [](const Request&, Response& res) {
    Json j = Json::object();
    j["exports"] = exportDir();
    j["host"] = hostName();
    j["os"] = osName();
    j["version"] = kVersion;
    writeJSON(res, j);
  });
  mux.handle("/api/settings", [this](const Request& req, Response& res) {
    if (req.method == "POST" && !requireJson(req, res)) return;
    handleSettings(*this, req, res);
  });
  addSnapshotRoutes(mux, mon, events);
  mux.handle("/api/scan", [this](const Request& req, Response& res) {
    if (!requirePost(req, res)) return;
    mon.Scan();
    writeJSONText(res, encodeSnapshot(mon.Snapshot()));
  });
  mux.handle("/api/lan", [this](const Request& req, Response& res) {
    // Every method reads the body here, so every method must send JSON.
    if (!requireJson(req, res)) return;
    handleLan(*this, req, res);
  });
  mux.handle("/api/action", [this](const Request& req, Response& res) {
    if (!requirePost(req, res) || !requireJson(req, res)) return;
    ActionRequest a;
    if (auto r = readBody(req, actionFields(a)); !r) return fail(res, r.error());
    if (auto r = runAction(*this, a); !r) return fail(res, r.error());
    Json j = Json::object();
    j["ok"] = true;
    writeJSON(res, j);
  });
  mux.handle(
      "/api/why", [this](const Request& req, Response& res) { handleWhy(*this, req, res); },
      Runs::OnWorkerPool, Body::Ignored);
  mux.handle("/api/connections", handleConnections, Runs::OnWorkerPool, Body::Ignored);
  mux.handle("/api/export", [this](const Request&, Response& res) {
    auto file = exportCSV(*this);
    if (!file) return fail(res, file.error());
    Json j = Json::object();
    j["file"] = *file;
    writeJSON(res, j);
  });
}

Site newMux(App& app) {
  // Every route answers behind the page headers and the guard, which also
  // judges each head before its body is read.
  auto mux = std::make_shared<Router>([&app](Route route) -> Route {
    route.handler = [guarded = app.guard(std::move(route.handler))](const Request& req,
                                                                    Response& res) {
      setPageHeaders(res);
      guarded(req, res);
    };
    route.admits = [&app](const Request& head, Response& res) {
      setPageHeaders(res);
      return app.admits(head, res);
    };
    return route;
  });
  mux->handle("/", serveStatic, Runs::OnIoThread, Body::Ignored);
  app.routes(*mux);
  Response page;
  setPageHeaders(page);
  return {[mux](const Request& req) -> const Route& { return mux->route(req.path); },
          std::move(page.headers)};
}

}  // namespace kelvorn
