// GET /api/connections?proto=tcp&port=N: the established connections to
// one listener, for the row details.
#pragma once

#include "server/http.h"

namespace kelvorn {

// Reads this computer's connection table when asked; 400 {"error": …} for
// a missing or bad port or proto. UDP has no connections.
void handleConnections(const Request& req, Response& res);

}  // namespace kelvorn
