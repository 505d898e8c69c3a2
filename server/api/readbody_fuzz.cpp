// Fuzzes request-body decoding into the two records the page posts: the
// settings and the action request. Built with -DKELVORN_FUZZ=ON under clang:
//   ./readbody_fuzz -max_total_time=60 -max_len=4096
// The first input byte says whether the transport cut the body short.

#include <cstddef>
#include <cstdint>
#include <string>

#include "server/api/actions.h"
#include "server/api/request_body.h"
#include "settings/settings.h"

namespace {

// The error text, or empty; taken by reference so no expected is copied.
std::string errorOf(const std::expected<void, std::string>& r) {
  return r ? std::string() : r.error();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelvorn;
  if (size == 0) return 0;
  Request req;
  req.bodyTooLarge = (data[0] & 1) != 0;
  req.body.assign(reinterpret_cast<const char*>(data + 1), size - 1);

  Settings s = Settings::zero();
  std::string a = errorOf(readBody(req, settingsFields(s)));

  ActionRequest act;
  std::string b = errorOf(readBody(req, actionFields(act)));

  // Both records see the same syntax; only their types can differ.
  if (a.empty() != b.empty() && (a + b).find("cannot unmarshal") == std::string::npos)
    __builtin_trap();
  // An error text never grows with the body.
  if (a.size() > 400 || b.size() > 400) __builtin_trap();
  // What decoded must encode again.
  Json j = Json::object();
  j["theme"] = s.Theme;
  j["do"] = act.Do;
  (void)dumpJson(j);
  return 0;
}
