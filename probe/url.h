// Request addresses of the web probe: forming the first one, resolving a
// redirect's Location against the address it came from, and refusing every
// scheme but http and https.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "probe/http_client.h"

namespace kelvorn {

struct ParsedUrl {
  HttpTarget target;
  std::string authority;  // host[:port] as written: the Host header it implies
};

// Parses an absolute http or https address. Nothing for any other scheme,
// a missing host, a bad port, or control characters.
std::optional<ParsedUrl> parseHttpUrl(std::string_view url);

// Resolves a reference (a Location value) against an absolute address.
std::string resolveUrl(std::string_view base, std::string_view ref);

// True when the reference names no scheme of its own (a relative reference).
bool isRelativeRef(std::string_view ref);

// The address text of a target: scheme://host:port/path.
std::string urlText(const HttpTarget& t);

}  // namespace kelvorn
