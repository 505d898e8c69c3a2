// The loopback HTTP interface in plain types: the handler tree sees only
// Request and Response, and hands the transport a Route for each request.
// Boost.Beast stays inside the transport's own files.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvorn {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method;  // exactly as received ("GET", "post", ...)
  std::string path;    // the target's path, decoded, without the query
  std::string query;   // the raw text after "?", without the "?"
  Headers headers;  // in arrival order
  std::string body;
  bool bodyTooLarge = false;  // the body went on beyond what the transport kept

  // First value of a header (names compared without case), empty if absent.
  std::string header(std::string_view name) const;
  bool hasHeader(std::string_view name) const;
  // The items of a comma-separated header, over all its lines, each without
  // the spaces and tabs around it.
  std::vector<std::string_view> headerItems(std::string_view name) const;
};

// Text without the spaces and tabs around it (HTTP's optional white space).
std::string_view trimOptionalSpace(std::string_view s);

class EventFeed;

struct Response {
  int status = 200;
  int version = 11;  // of a reply read by LoopbackClient; replies sent follow the request
  Headers headers;
  std::string body;
  // A body shared between replies (the encoded snapshot of one generation);
  // when set it is sent instead of body.
  std::shared_ptr<const std::string> sharedBody;
  // Set by a handler that answers with an event stream: after body, the
  // connection stays open and carries every event the feed publishes.
  std::shared_ptr<EventFeed> stream;

  void set(std::string name, std::string value);
  // The header's value, empty if absent (names compared without case).
  std::string header(std::string_view name) const;
  const std::string& content() const { return sharedBody ? *sharedBody : body; }
};

using Handler = std::function<void(const Request&, Response&)>;

// The most of a request body that is kept for a handler; the transport
// reads and drops what goes beyond it.
inline constexpr std::size_t kRequestBodyLimit = 1 << 20;

// Where a handler runs. The transport's I/O threads answer only the quick
// handlers that read prepared state (ping, the snapshot, the event stream,
// the page's files); a scan, a remote scan, an action, an export or the
// settings file must not hold them up, so those run on the worker pool.
enum class Runs { OnIoThread, OnWorkerPool };

struct Route {
  Handler handler;
  Runs runs = Runs::OnWorkerPool;
  // Whether the handler reads a request body. The body of a route that
  // reads none is drained, never kept.
  bool readsBody = true;
  // Looks at the head alone, before any body is read or an interim
  // 100 Continue is sent: a caller the route refuses gets res, and its body
  // is never read. The transport asks it once for every request, before
  // the handler, which then sees only requests it admitted. Empty admits
  // every head.
  std::function<bool(const Request& head, Response& res)> admits;
};

// The route that answers a request, chosen from its head (method, path and
// headers). The route must stay valid for as long as the tree does.
using RouteFor = std::function<const Route&(const Request&)>;

// The handler tree as the transport sees it.
struct Site {
  RouteFor route;
  // Headers that every reply carries: the tree's own replies carry them,
  // and so do those the transport writes itself (a request it cannot read,
  // the interim 100 Continue, a handler that failed).
  Headers headers;
  // Whether a head carries this launch's key, asked once per request
  // before anything else. A connection that brought the key once is the
  // user's: at the connection cap it always finds a place, and it is never
  // made to give up its own. Empty: no request carries it.
  std::function<bool(const Request& head)> keyed;
};

}  // namespace kelvorn
