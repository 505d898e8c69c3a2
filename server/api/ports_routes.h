// The rows as the page reads them: /api/ports answers the encoding of the
// newest generation (with its ETag, 304 and gzip), and /api/events streams
// a snapshot event at each change of the monitor.
#pragma once

#include <memory>

#include "scan/monitor.h"
#include "server/endpoints.h"
#include "server/event_feed.h"

namespace kelvorn {

// Adds both routes, answered on the I/O thread: they only read what the
// monitor's change notification has prepared.
void addSnapshotRoutes(Router& mux, Monitor& mon, const std::shared_ptr<EventFeed>& events);

}  // namespace kelvorn
