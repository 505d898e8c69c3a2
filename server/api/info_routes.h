// /api/ping (the page's heartbeat) and /api/info (where exports go, and
// which computer and version this is).
#pragma once

#include "server/api/context.h"
#include "server/api/router.h"

namespace kelvorn {

void addInfoRoutes(Router& mux, const ApiContext& ctx);

}  // namespace kelvorn
