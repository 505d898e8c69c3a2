#include "server/api/static_files.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "core/text.h"
#include "server/api/reply.h"
#include "server/http/gzip.h"
#include "web/embedded.h"

namespace kelvorn {
namespace {

// Text files are worth compressing; the pictures already are.
bool compressible(std::string_view contentType) {
  return contentType.starts_with("text/") || contentType.starts_with("application/json") ||
         contentType.starts_with("image/svg");
}

// The gzip encoding of a web file, made on first use; the files never change.
std::shared_ptr<const std::string> gzipWebFile(std::string_view name, std::string_view data) {
  static std::mutex mu;
  static std::map<std::string, std::shared_ptr<const std::string>, std::less<>> made;
  std::lock_guard lock(mu);
  auto it = made.find(name);
  if (it != made.end()) return it->second;
  std::shared_ptr<const std::string> z;
  if (auto g = gzipText(data, 9)) z = std::make_shared<const std::string>(std::move(*g));
  made.emplace(std::string(name), z);
  return z;
}

}  // namespace

std::string contentTypeFor(std::string_view name) {
  auto dot = name.rfind('.');
  std::string ext = dot == std::string_view::npos ? std::string() : asciiLower(name.substr(dot));
  if (ext == ".html" || ext == ".htm") return "text/html; charset=utf-8";
  if (ext == ".css") return "text/css; charset=utf-8";
  if (ext == ".js" || ext == ".mjs") return "text/javascript; charset=utf-8";
  if (ext == ".png") return "image/png";
  if (ext == ".svg") return "image/svg+xml";
  if (ext == ".ico") return "image/x-icon";
  if (ext == ".json") return "application/json";
  if (ext == ".txt") return "text/plain; charset=utf-8";
  return "application/octet-stream";
}

void serveStatic(const Request& req, Response& res) {
  std::string_view name = req.path;
  if (name.starts_with('/')) name.remove_prefix(1);
  if (name.empty()) name = "index.html";
  // The folder is flat: a name with a slash can only be a miss.
  std::optional<std::string_view> file;
  if (name.find('/') == std::string_view::npos) file = webFile(name);
  if (!file) return plainError(res, 404, "404 page not found");
  std::string type = contentTypeFor(name);
  res.set("Content-Type", type);
  if (compressible(type)) {
    res.set("Vary", "Accept-Encoding");
    if (acceptsGzip(req)) {
      if (auto z = gzipWebFile(name, *file)) {
        res.set("Content-Encoding", "gzip");
        res.sharedBody = std::move(z);
        return;
      }
    }
  }
  res.body.assign(file->data(), file->size());
}

}  // namespace kelvorn
