// Desktop actions requested by the page.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "core/json_fields.h"
#include "server/api/context.h"

namespace kelvorn {

// The body of POST /api/action.
struct ActionRequest {
  std::string Do;
  std::string URL;
  std::string Path;
  std::int64_t PID = 0;
};

// The request's fields, as the page posts them.
inline std::vector<JsonField> actionFields(ActionRequest& a) {
  return {{"do", &a.Do}, {"url", &a.URL}, {"path", &a.Path}, {"pid", &a.PID}};
}

// Runs one action ("kill", "open", "folder", "exports"); the error is the
// text the page shows.
std::expected<void, std::string> runAction(const ApiContext& ctx, const ActionRequest& req);

}  // namespace kelvorn
