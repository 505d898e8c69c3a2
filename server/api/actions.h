// Desktop actions requested by the page.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "server/body_fields.h"

namespace kelvorn {

struct App;

// The body of POST /api/action.
struct ActionRequest {
  std::string Do;
  std::string URL;
  std::string Path;
  std::int64_t PID = 0;
};

// The request's fields, as the page posts them.
inline std::vector<BodyField> actionFields(ActionRequest& a) {
  return {{"do", &a.Do}, {"url", &a.URL}, {"path", &a.Path}, {"pid", &a.PID}};
}

// Runs one action ("kill", "open", "folder", "exports"); the error is the
// text the page shows.
std::expected<void, std::string> runAction(App& app, const ActionRequest& req);

}  // namespace kelvorn
