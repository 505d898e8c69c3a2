#include "server/api/action_routes.h"

#include "server/api/actions.h"
#include "server/api/csv_export.h"
#include "server/api/reply.h"
#include "server/api/request_body.h"

namespace kelvorn {

void addActionRoutes(Router& mux, const ApiContext& ctx) {
  mux.handle("/api/action", [ctx](const Request& req, Response& res) {
    if (!requirePost(req, res) || !requireJson(req, res)) return;
    ActionRequest a;
    if (auto r = readBody(req, actionFields(a)); !r) return fail(res, r.error());
    if (auto r = runAction(ctx, a); !r) return fail(res, r.error());
    Json j = Json::object();
    j["ok"] = true;
    writeJSON(res, j);
  });
  mux.handle("/api/export", [&mon = ctx.monitor](const Request&, Response& res) {
    auto file = exportCSV(mon);
    if (!file) return fail(res, file.error());
    Json j = Json::object();
    j["file"] = *file;
    writeJSON(res, j);
  });
}

}  // namespace kelvorn
