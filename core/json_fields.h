// Reading JSON records by a table of fields: each field names its key and
// where its value goes. Two readers share the table: a lenient decoder for
// what a person or the page wrote (the page's posts, the settings file),
// and a strict one for the small records Kelvorn writes itself.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "core/json.h"

namespace kelvorn {

// One field of a record. A Json target takes a JSON array whole, for the
// record's owner to check item by item; through decodeFields, values nested
// deeper than the items' members are dropped (such a member arrives as an
// empty array or object).
struct JsonField {
  std::string_view key;  // the JSON key
  std::variant<std::string*, std::int64_t*, bool*, Json*> target;
  // readRecord only: a record without the key is no record.
  bool required = false;
};

// What decoding found: a syntax failure (nothing assigned), a value that
// had not ended where the text did although more was to follow (nothing
// assigned), or a value of the wrong type (every other well-typed key
// assigned, the first mismatch reported).
struct DecodeResult {
  enum Kind { None, Syntax, CutShort, Type } kind = None;
  std::string error;  // empty for CutShort, whose words are the caller's
};

// Decodes the first JSON value of text into the fields: exact key match
// first, then ignoring letter case; unknown keys ignored; null leaves every
// field as it was. moreFollows says that text is only the start of a longer
// input. The errors are the texts the page shows ("EOF" for blank text, or
// the decoder's message).
DecodeResult decodeFields(std::string_view text, bool moreFollows,
                          std::span<const JsonField> fields);

// Reads text that must be exactly one JSON object: every field whose key
// it holds (compared exactly) must hold a value of the field's type, null
// included as wrong, and every required key must be there; other keys are
// ignored. False, with the fields partly written, for anything else.
bool readRecord(std::string_view text, std::span<const JsonField> fields);

}  // namespace kelvorn
