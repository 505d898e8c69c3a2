// JSON as Kelvorn writes it everywhere: fields in declared order, "<", ">"
// and "&" escaped so a reply can never be sniffed as markup, invalid UTF-8
// replaced by U+FFFD (a hostile page title must never make encoding fail),
// and empty row and event lists written as null.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "core/types.h"

namespace kelvorn {

using Json = nlohmann::ordered_json;

Json toJson(const Listener& l);
Json toJson(const Row& r);
Json toJson(const Event& e);
Json toJson(const Snapshot& s);

// Serialises a value: compact when indent < 0, else indented by that many
// spaces per level. Never throws.
std::string dumpJson(const Json& value, int indent = -1);

}  // namespace kelvorn
