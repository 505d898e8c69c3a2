// What the page asks the desktop to do: /api/action (end a process, open a
// link, show a file or the export folder) and /api/export (the rows as a
// CSV file).
#pragma once

#include "server/api/context.h"
#include "server/api/router.h"

namespace kelvorn {

void addActionRoutes(Router& mux, const ApiContext& ctx);

}  // namespace kelvorn
