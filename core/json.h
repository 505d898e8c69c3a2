// JSON as Kelvorn writes it everywhere: fields in declared order, "<", ">"
// and "&" escaped so a reply can never be sniffed as markup, and invalid
// UTF-8 replaced by U+FFFD (a hostile page title must never make encoding
// fail). Large records are written straight to text by JsonWriter; dumpJson
// serves the replies built as values.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "core/json_writer.h"

namespace kelvorn {

using Json = nlohmann::ordered_json;

// Serialises a value: compact when indent < 0, else indented by that many
// spaces per level. Never throws.
std::string dumpJson(const Json& value, int indent = -1);

}  // namespace kelvorn
