#include "settings/rule_fields.h"

#include <string_view>

#include "core/text.h"

namespace kelvorn {
namespace {

using Problem = std::unexpected<std::string>;

const Json* member(const Json& object, std::string_view key) {
  if (auto it = object.find(key); it != object.end()) return &*it;
  const std::string folded = asciiLower(key);
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (asciiLower(it.key()) == folded) return &*it;
  }
  return nullptr;
}

// The fields a rule and a known listener share.
struct Target {
  std::string proto;
  int port = 0;
  std::string process;
};

std::expected<Target, std::string> targetOf(const Json& item, const std::string& where,
                                            const char* shape) {
  if (!item.is_object()) return Problem(where + ": must be an object with " + shape);
  Target t;
  const Json* proto = member(item, "proto");
  if (!proto) return Problem(where + ": \"proto\" is missing");
  if (!proto->is_string() || (*proto != "TCP" && *proto != "UDP"))
    return Problem(where + ": \"proto\" must be \"TCP\" or \"UDP\"");
  t.proto = proto->get<std::string>();
  const Json* port = member(item, "port");
  if (!port) return Problem(where + ": \"port\" is missing");
  if (!port->is_number_integer() || *port < 1 || *port > 65535)
    return Problem(where + ": \"port\" must be a whole number from 1 to 65535");
  t.port = port->get<int>();
  if (const Json* process = member(item, "process"); process && !process->is_null()) {
    if (!process->is_string()) return Problem(where + ": \"process\" must be text");
    t.process = process->get<std::string>();
  }
  return t;
}

std::string itemName(const char* list, std::size_t i) {
  return std::string(list) + "[" + std::to_string(i) + "]";
}

}  // namespace

std::expected<std::vector<PortRule>, std::string> rulesFromJson(const Json& list) {
  if (!list.is_array()) return Problem("rules: must be a list");
  std::vector<PortRule> out;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::string where = itemName("rules", i);
    auto t = targetOf(list[i], where, "\"proto\", \"port\" and \"mode\"");
    if (!t) return Problem(t.error());
    const Json* mode = member(list[i], "mode");
    if (!mode) return Problem(where + ": \"mode\" is missing");
    auto m = mode->is_string() ? alertModeFromText(mode->get<std::string>()) : std::nullopt;
    if (!m) return Problem(where + ": \"mode\" must be \"notify\", \"quiet\" or \"ignore\"");
    out.push_back({std::move(t->proto), t->port, *m, std::move(t->process)});
  }
  return out;
}

std::expected<std::vector<KnownListener>, std::string> baselineFromJson(const Json& list) {
  if (!list.is_array()) return Problem("baseline: must be a list");
  std::vector<KnownListener> out;
  out.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    auto t = targetOf(list[i], itemName("baseline", i), "\"proto\", \"port\" and \"process\"");
    if (!t) return Problem(t.error());
    out.push_back({std::move(t->proto), t->port, std::move(t->process)});
  }
  return out;
}

Json rulesJson(const std::vector<PortRule>& rules) {
  Json out = Json::array();
  for (const PortRule& r : rules) {
    Json j = {{"proto", r.Proto}, {"port", r.Port}, {"mode", alertModeText(r.Mode)}};
    if (!r.Process.empty()) j["process"] = r.Process;
    out.push_back(std::move(j));
  }
  return out;
}

Json baselineJson(const std::vector<KnownListener>& baseline) {
  Json out = Json::array();
  for (const KnownListener& k : baseline) {
    out.push_back({{"proto", k.Proto}, {"port", k.Port}, {"process", k.Process}});
  }
  return out;
}

}  // namespace kelvorn
