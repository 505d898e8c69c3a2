#include "server/api/info_routes.h"

#include "core/clock.h"
#include "core/folders.h"
#include "core/platform.h"
#include "core/types.h"
#include "desktop/process.h"
#include "server/api/reply.h"
#include "settings/settings_store.h"

namespace kelvorn {

void addInfoRoutes(Router& mux, const ApiContext& ctx) {
  mux.handle(
      "/api/ping",
      [&lastPing = ctx.lastPing, browser = ctx.browserPid](const Request&, Response& res) {
        lastPing.store(unixSeconds());
        Json j = Json::object();
        j["browserPid"] = browser->load();
        j["version"] = kVersion;
        writeJSON(res, j);
      },
      Runs::OnIoThread, Body::Ignored);
  mux.handle("/api/info", [&settings = ctx.settings](const Request&, Response& res) {
    Json j = Json::object();
    j["exports"] = exportDir();
    j["host"] = hostName();
    j["os"] = osName();
    // Kelvorn's own process: the page offers no End on its row.
    j["pid"] = ownPid();
    // Shown by the page until the next save of the settings.
    j["settingsProblem"] = settings.problem();
    j["version"] = kVersion;
    writeJSON(res, j);
  });
}

}  // namespace kelvorn
