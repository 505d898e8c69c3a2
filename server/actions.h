// Desktop actions requested by the page.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

namespace kelvorn {

struct App;

// The body of POST /api/action.
struct ActionRequest {
  std::string Do;
  std::string URL;
  std::string Path;
  std::int64_t PID = 0;
};

// Runs one action ("kill", "open", "folder", "exports"); the error is the
// text the page shows.
std::expected<void, std::string> runAction(App& app, const ActionRequest& req);

}  // namespace kelvorn
