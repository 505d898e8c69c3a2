// Compressed replies: whether a request takes gzip, and the encoding itself.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "server/http/message.h"

namespace kelvorn {

// Whether the request accepts a gzip-encoded reply (Accept-Encoding lists
// gzip, or *, with a weight above zero).
bool acceptsGzip(const Request& req);
// The text gzip-encoded (RFC 1952) at a zlib level from 1 (fastest) to 9
// (smallest), or nothing when zlib fails.
std::optional<std::string> gzipText(std::string_view text, int level = 6);

}  // namespace kelvorn
