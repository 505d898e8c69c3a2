#include "server/http/wire.h"

#include <boost/beast/http/status.hpp>

#include "core/text.h"

namespace kelvorn {

std::optional<std::string> percentDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    if (i + 2 >= s.size()) return std::nullopt;
    int hi = hexDigitValue(s[i + 1]), lo = hexDigitValue(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

std::optional<Target> splitTarget(std::string_view target) {
  Target out;
  for (std::string_view scheme : {"http://", "https://"}) {
    if (target.size() > scheme.size() && asciiLower(target.substr(0, scheme.size())) == scheme) {
      target.remove_prefix(scheme.size());
      auto slash = target.find_first_of("/?#");
      out.authority = std::string(target.substr(0, slash));
      target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
      if (!target.starts_with('/')) target = "/";
      break;
    }
  }
  std::string_view raw = target.substr(0, target.find_first_of("?#"));
  if (auto q = target.find('?'); q != std::string_view::npos) {
    std::string_view rest = target.substr(q + 1);
    out.query = std::string(rest.substr(0, rest.find('#')));
  }
  auto decoded = percentDecode(raw);
  if (!decoded) return std::nullopt;
  out.path = std::move(*decoded);
  return out;
}

std::string replyHead(int version, const Response& res, bool keepAlive, bool stream,
                      std::size_t length) {
  namespace http = boost::beast::http;
  std::string out = version == 10 ? "HTTP/1.0 " : "HTTP/1.1 ";
  out += std::to_string(res.status);
  out += ' ';
  out += std::string(http::obsolete_reason(static_cast<http::status>(res.status)));
  out += "\r\n";
  for (const auto& [name, value] : res.headers) {
    out += name;
    out += ": ";
    out += value;
    out += "\r\n";
  }
  bool noBody = res.status == 304 || res.status == 204 || res.status < 200;
  if (!stream && !noBody) out += "Content-Length: " + std::to_string(length) + "\r\n";
  if (stream || !keepAlive) {
    if (version != 10) out += "Connection: close\r\n";
  } else if (version == 10) {
    out += "Connection: keep-alive\r\n";
  }
  out += "\r\n";
  return out;
}

std::string malformedReply(std::string_view why, const Headers& everyReply) {
  std::string body = "400 Bad Request";
  if (!why.empty()) body += std::string(": ") + std::string(why);
  Response res;
  res.status = 400;
  res.headers = everyReply;
  res.set("Content-Type", "text/plain; charset=utf-8");
  return replyHead(11, res, false, false, body.size()) + body;
}

std::string continueReply(const Headers& everyReply) {
  Response res;
  res.status = 100;
  res.headers = everyReply;
  return replyHead(11, res, true, false, 0);
}

Response internalErrorReply(const Headers& everyReply) {
  Response res;
  res.status = 500;
  res.headers = everyReply;
  res.set("Content-Type", "text/plain; charset=utf-8");
  res.set("X-Content-Type-Options", "nosniff");
  res.body = "internal error\n";
  return res;
}

}  // namespace kelvorn
