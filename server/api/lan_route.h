// POST /api/lan: checks which ports answer on another computer.
#pragma once

#include "server/http.h"

namespace kelvorn {

struct App;

void handleLan(App& app, const Request& req, Response& res);

}  // namespace kelvorn
