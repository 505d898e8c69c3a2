#include "core/json.h"

namespace kelvorn {

std::string dumpJson(const Json& value, int indent) {
  std::string raw;
  try {
    raw = value.dump(indent, ' ', false, nlohmann::detail::error_handler_t::replace);
  } catch (...) {
    // Only allocation can fail here; an empty document beats a crash.
    return "null";
  }
  // The three markup characters can only occur inside strings, so escaping
  // them in the finished text is the same as escaping them while encoding.
  std::string out;
  out.reserve(raw.size() + raw.size() / 16);
  for (char c : raw) {
    switch (c) {
      case '<':
        out += "\\u003c";
        break;
      case '>':
        out += "\\u003e";
        break;
      case '&':
        out += "\\u0026";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace kelvorn
