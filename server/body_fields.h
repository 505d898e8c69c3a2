// Decoding a JSON request body into the fields of a record, as the page's
// posts and the settings file need it.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "core/json.h"
#include "server/http.h"

namespace kelvorn {

// One field of a record that a request body is decoded into. A Json
// target takes a JSON array whole, for the record's owner to check item by
// item; values nested deeper than the items' members are dropped (such a
// member arrives as an empty array or object).
struct BodyField {
  std::string_view key;  // the JSON key
  std::variant<std::string*, std::int64_t*, bool*, Json*> target;
};

// Decodes the first JSON value of the body (read through the 1 MiB request
// limit) into the fields: exact key match first, then ignoring letter case;
// unknown keys ignored; null leaves every field as it was. The error is the
// text the page shows ("EOF" for an empty body, "http: request body too
// large", or the decoder's message).
std::expected<void, std::string> readBody(const Request& req, std::span<const BodyField> fields);

// What decoding found: a syntax failure (nothing assigned), or a value of
// the wrong type (every other well-typed key assigned, the first mismatch
// reported).
struct DecodeResult {
  enum Kind { None, Syntax, Type } kind = None;
  std::string error;
};

// readBody's decoding on plain text, shared with the settings file;
// moreFollows says that text is only the start of a longer body.
DecodeResult decodeFields(std::string_view text, bool moreFollows,
                          std::span<const BodyField> fields);

}  // namespace kelvorn
