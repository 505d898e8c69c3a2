// The rules and the baseline as the settings record holds them: checked
// when they arrive as JSON, and written back in the same shape.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/port_rules.h"

namespace kelvorn {

// A list of rules: objects with "proto" ("TCP" or "UDP"), "port" (1 to
// 65535), "mode" ("notify", "quiet" or "ignore") and, optionally,
// "process" (text). Keys match as in the rest of the record, exactly first,
// then without regard to letter case; other keys are ignored. The error
// names the first wrong item: `rules[2]: "mode" must be ...`.
std::expected<std::vector<PortRule>, std::string> rulesFromJson(const Json& list);
// A list of known listeners: "proto", "port" and "process" as in a rule.
std::expected<std::vector<KnownListener>, std::string> baselineFromJson(const Json& list);

// Written with the keys in that order; a rule's "process" only when it
// names a program.
Json rulesJson(const std::vector<PortRule>& rules);
Json baselineJson(const std::vector<KnownListener>& baseline);

}  // namespace kelvorn
