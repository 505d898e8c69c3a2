// POST /api/lan: checks which ports answer on another computer.
#pragma once

#include "server/api/context.h"
#include "server/api/router.h"

namespace kelvorn {

void addLanRoute(Router& mux, const ApiContext& ctx);

}  // namespace kelvorn
