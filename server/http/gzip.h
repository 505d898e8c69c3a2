// Compressed replies: whether a request takes gzip, and the encoding itself,
// whole or from a part compressed once and reused under different ends.
#pragma once

#include <cstdint>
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

// The start of a gzip body, compressed once: raw deflate data that ends on
// a byte boundary with no final block, so that any end may follow it, and
// the CRC-32 and length of the text it holds.
struct DeflatedStart {
  std::string data;
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
};
std::optional<DeflatedStart> deflateStart(std::string_view text, int level);

// One gzip member (RFC 1952) holding the start's text followed by end: the
// start as it was made, end compressed on its own, and the trailer for the
// whole. It decodes to exactly the bytes gzipText(text + end) decodes to.
std::optional<std::string> gzipJoined(const DeflatedStart& start, std::string_view end, int level);

}  // namespace kelvorn
