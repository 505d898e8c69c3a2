#include "server/api/reply.h"

#include <utility>

namespace kelvorn {

void writeJSON(Response& res, const Json& value) {
  writeJSONText(res, dumpJson(value));
}

void writeJSONText(Response& res, std::string json) {
  res.set("Content-Type", "application/json");
  res.body = std::move(json);
  res.body += '\n';
}

void fail(Response& res, std::string_view error) {
  Json j = Json::object();
  j["error"] = std::string(error);
  res.status = 400;
  res.set("Content-Type", "application/json");
  res.body = dumpJson(j);
  res.body += '\n';
}

void plainError(Response& res, int status, std::string_view message) {
  res.status = status;
  res.set("Content-Type", "text/plain; charset=utf-8");
  res.set("X-Content-Type-Options", "nosniff");
  res.body = std::string(message) + "\n";
}

}  // namespace kelvorn
