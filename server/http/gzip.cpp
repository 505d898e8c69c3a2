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

}  // namespace kelvorn
