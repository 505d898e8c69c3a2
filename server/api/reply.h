// The replies every endpoint shares.
#pragma once

#include <string>
#include <string_view>

#include "core/json.h"
#include "server/http/message.h"

namespace kelvorn {

// 200, application/json, the value as compact JSON and a newline.
void writeJSON(Response& res, const Json& value);
// The same for a document already encoded (a snapshot).
void writeJSONText(Response& res, std::string json);
// 400, application/json, {"error": text} and a newline.
void fail(Response& res, std::string_view error);
// A plain-text refusal ("forbidden" 403, "POST" 405, 404): the message and
// a newline, never sniffed as markup.
void plainError(Response& res, int status, std::string_view message);

}  // namespace kelvorn
