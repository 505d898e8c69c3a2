#include "server/http/gzip.h"

#include <charconv>

#include "core/text.h"

#include <zlib.h>

namespace kelvorn {
bool acceptsGzip(const Request& req) {
  std::optional<bool> gzip, any;
  for (std::string_view item : req.headerItems("Accept-Encoding")) {
    auto semi = item.find(';');
    std::string coding = asciiLower(trimOptionalSpace(item.substr(0, semi)));
    bool wanted = true;
    if (semi != std::string_view::npos) {
      std::string_view params = item.substr(semi + 1);
      auto q = asciiLower(params).find("q=");
      if (q != std::string::npos) {
        std::string_view num = trimOptionalSpace(params.substr(q + 2));
        double weight = 1;
        auto [end, ec] = std::from_chars(num.data(), num.data() + num.size(), weight);
        wanted = ec == std::errc() && weight > 0;
      }
    }
    if (coding == "gzip" || coding == "x-gzip") gzip = gzip.value_or(false) || wanted;
    if (coding == "*") any = wanted;
  }
  if (gzip) return *gzip;
  return any.value_or(false);
}

std::optional<std::string> gzipText(std::string_view text, int level) {
  z_stream z{};
  // windowBits 15 + 16: a gzip wrapper rather than zlib's own.
  if (deflateInit2(&z, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return std::nullopt;
  std::string out(deflateBound(&z, static_cast<uLong>(text.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) return std::nullopt;
  return out;
}

namespace {

// Raw deflate (no zlib or gzip wrapper) of text, flushed with flush.
std::optional<std::string> rawDeflate(std::string_view text, int level, int flush) {
  z_stream z{};
  // windowBits -15: raw deflate data, for a wrapper written here.
  if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return std::nullopt;
  // A sync flush may add a few bytes beyond the bound of a finished stream.
  std::string out(deflateBound(&z, static_cast<uLong>(text.size())) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, flush);
  const bool whole = flush == Z_FINISH ? rc == Z_STREAM_END
                                        : rc == Z_OK && z.avail_in == 0 && z.avail_out > 0;
  out.resize(z.total_out);
  deflateEnd(&z);
  if (!whole) return std::nullopt;
  return out;
}

void putLittleEndian(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

std::optional<DeflatedStart> deflateStart(std::string_view text, int level) {
  // A sync flush ends the data on a byte boundary without a final block:
  // another deflate stream's blocks can follow it directly.
  auto data = rawDeflate(text, level, Z_SYNC_FLUSH);
  if (!data) return std::nullopt;
  DeflatedStart start;
  start.data = std::move(*data);
  start.crc = static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
  start.size = text.size();
  return start;
}

std::optional<std::string> gzipJoined(const DeflatedStart& start, std::string_view end, int level) {
  auto tail = rawDeflate(end, level, Z_FINISH);
  if (!tail) return std::nullopt;
  const uLong endCrc =
      crc32(0, reinterpret_cast<const Bytef*>(end.data()), static_cast<uInt>(end.size()));
  const uLong crc = crc32_combine(start.crc, endCrc, static_cast<z_off_t>(end.size()));
  // The member's header: deflate, no name or time, no extra flags, and an
  // unknown system.
  static constexpr char kHeader[] = {'\x1f', '\x8b', 8, 0, 0, 0, 0, 0, 0, '\xff'};
  std::string out;
  out.reserve(sizeof kHeader + start.data.size() + tail->size() + 8);
  out.append(kHeader, sizeof kHeader);
  out += start.data;
  out += *tail;
  putLittleEndian(out, static_cast<std::uint32_t>(crc));
  putLittleEndian(out, static_cast<std::uint32_t>((start.size + end.size()) & 0xFFFFFFFFu));
  return out;
}

}  // namespace kelvorn
