#include "server/api/settings_route.h"

#include "server/api/reply.h"
#include "server/api/request_body.h"
#include "settings/settings_store.h"

namespace kelvorn {

void addSettingsRoute(Router& mux, const ApiContext& ctx) {
  mux.handle("/api/settings", [&store = ctx.settings](const Request& req, Response& res) {
    if (req.method != "POST") return writeJSON(res, settingsJson(store.get()));
    if (!requireJson(req, res)) return;
    // A POST is the whole record: a key it leaves out is empty, 0 or false.
    SettingsDraft draft{Settings::zero()};
    auto fields = draft.fields();
    if (auto r = readBody(req, fields); !r) return fail(res, r.error());
    // The body is one record: text after it is refused, not ignored.
    if (!Json::accept(req.body)) return fail(res, "json: text after the settings record");
    auto next = std::move(draft).strict();
    if (!next) return fail(res, next.error());
    auto now = store.replace(std::move(*next));
    if (!now) return fail(res, now.error());
    writeJSON(res, settingsJson(*now));
  });
}

}  // namespace kelvorn
