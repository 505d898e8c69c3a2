#include "server/api/request_body.h"

#include "core/text.h"
#include "server/api/reply.h"

namespace kelvorn {

bool requirePost(const Request& req, Response& res) {
  if (req.method == "POST") return true;
  plainError(res, 405, "POST");
  return false;
}

bool requireJson(const Request& req, Response& res) {
  std::string value = req.header("Content-Type");
  std::string_view type = trimOptionalSpace(std::string_view(value).substr(0, value.find(';')));
  if (asciiLower(type) == "application/json") return true;
  plainError(res, 415, "unsupported content type");
  return false;
}

std::expected<void, std::string> readBody(const Request& req, std::span<const JsonField> fields) {
  std::string_view text = req.body;
  bool moreFollows = req.bodyTooLarge;
  if (text.size() > kRequestBodyLimit) {
    text = text.substr(0, kRequestBodyLimit);
    moreFollows = true;
  }
  DecodeResult r = decodeFields(text, moreFollows, fields);
  if (r.kind == DecodeResult::CutShort)
    return std::unexpected(std::string("http: request body too large"));
  if (r.kind != DecodeResult::None) return std::unexpected(std::move(r.error));
  return {};
}

}  // namespace kelvorn
