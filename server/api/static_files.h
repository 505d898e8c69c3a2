// The page's own files, served from the copy embedded in the executable.
#pragma once

#include <string>
#include <string_view>

#include "server/http/message.h"

namespace kelvorn {

// The embedded web folder at "/": "/" is index.html, "/name" is that file.
void serveStatic(const Request& req, Response& res);

// The Content-Type a web file is served with, by its extension.
std::string contentTypeFor(std::string_view name);

}  // namespace kelvorn
