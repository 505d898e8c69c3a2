// GET /api/connections?proto=tcp&port=N: the established connections to
// one listener, for the row details.
#pragma once

#include "server/api/context.h"
#include "server/api/router.h"

namespace kelvorn {

// Reads this computer's connection table when asked; 400 {"error": …} for
// a missing or bad port or proto. UDP has no connections.
void addConnectionsRoute(Router& mux, const ApiContext& ctx);

}  // namespace kelvorn
