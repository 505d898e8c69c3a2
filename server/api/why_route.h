// GET /api/why?port=N&proto=tcp: why a program cannot use a port, as JSON.
#pragma once

#include "server/http.h"

namespace kelvorn {

struct App;

// Checks the port against the rows of the current scan (a discovery when
// none has ended yet); 400 {"error": …} for a missing or bad port or proto.
void handleWhy(App& app, const Request& req, Response& res);

}  // namespace kelvorn
