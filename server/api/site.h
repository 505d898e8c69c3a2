// The handler tree of the loopback interface as the transport sees it: the
// guard in front of every route, the page's files and the API routes.
#pragma once

#include "server/api/context.h"
#include "server/http/message.h"

namespace kelvorn {

// Builds the tree over ctx, whose objects must outlive it.
Site buildSite(const ApiContext& ctx);

}  // namespace kelvorn
