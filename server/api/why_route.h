// GET /api/why?port=N&proto=tcp: why a program cannot use a port, as JSON.
#pragma once

#include "server/api/context.h"
#include "server/api/router.h"

namespace kelvorn {

// Checks the port against the rows of the current scan (a discovery when
// none has ended yet); 400 {"error": …} for a missing or bad port or proto.
void addWhyRoute(Router& mux, const ApiContext& ctx);

}  // namespace kelvorn
