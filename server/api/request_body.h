// What the routes ask of a request before acting on it: its method, a JSON
// body, and that body decoded into the fields of a record (core/
// json_fields.h).
#pragma once

#include <expected>
#include <span>
#include <string>

#include "core/json_fields.h"
#include "server/http/message.h"

namespace kelvorn {

// The POST-only routes refuse every other method before reading anything;
// the method name is compared exactly, so "post" is refused too. False,
// with the 405 in res, for another method.
bool requirePost(const Request& req, Response& res);

// The bodies of the routes that act on them must be what the page sends: a
// form or a no-cors fetch from another site can only send text/plain,
// urlencoded or multipart bodies. False, with the 415 in res, for anything
// but application/json.
bool requireJson(const Request& req, Response& res);

// Decodes the first JSON value of the body (read through the 1 MiB request
// limit) into the fields. The error is the text the page shows ("EOF" for
// an empty body, "http: request body too large", or the decoder's message).
std::expected<void, std::string> readBody(const Request& req, std::span<const JsonField> fields);

}  // namespace kelvorn
