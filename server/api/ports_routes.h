// The rows as the page reads them: /api/ports answers the encoding of the
// newest generation (with its ETag, 304 and gzip), /api/events streams a
// snapshot event at each change of the monitor, and POST /api/scan scans
// at once and answers the snapshot.
#pragma once

#include "server/api/context.h"
#include "server/api/router.h"

namespace kelvorn {

// Adds the three routes. The first two are answered on the I/O thread:
// they only read what the monitor's change notification has prepared.
void addPortsRoutes(Router& mux, const ApiContext& ctx);

}  // namespace kelvorn
