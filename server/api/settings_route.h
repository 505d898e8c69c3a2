// /api/settings: GET and every other method read the record; POST
// replaces it whole.
#pragma once

#include "server/api/context.h"
#include "server/api/router.h"

namespace kelvorn {

void addSettingsRoute(Router& mux, const ApiContext& ctx);

}  // namespace kelvorn
