#include "server/http_session.h"

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/read.hpp>

#include "core/text.h"
#include "server/stream_session.h"
#include "server/wire.h"

namespace kelvorn::transport {
namespace {

namespace beast = boost::beast;
namespace http = boost::beast::http;

// Bytes of a too-large body that are still read and thrown away so the
// reply reaches the client; past this the connection is simply closed.
constexpr std::size_t kDrainLimit = 8u << 20;
constexpr std::uint32_t kHeaderLimit = 64 * 1024;

Response run(const Handler& handler, const Request& req) {
  Response res;
  try {
    handler(req, res);
  } catch (...) {
    // Handlers answer errors as values; this is only a last line so a stray
    // exception costs one reply, never the process.
    res = internalErrorReply();
  }
  return res;
}

}  // namespace

HttpSession::HttpSession(HttpServer::Impl& server, tcp::socket sock)
    : s_(server), stream_(std::move(sock)) {}

void HttpSession::readNext() {
  if (closed_) return;
  if (buf_.size() > 0) return readHead();  // the next request is already here
  setPhase(Phase::Idle);
  stream_.expires_after(s_.limits.idleTimeout);
  auto space = buf_.prepare(2048);
  stream_.async_read_some(space, [self = shared_from_this()](beast::error_code ec, std::size_t n) {
    auto& me = static_cast<HttpSession&>(*self);
    if (ec) return me.close();
    me.buf_.commit(n);
    me.readHead();
  });
}

void HttpSession::readHead() {
  if (closed_ || s_.stopping.load()) return close();
  setPhase(Phase::Head);
  parser_.emplace();
  parser_->header_limit(kHeaderLimit);
  parser_->body_limit(boost::none);  // the limit is ours: keep what a handler may see, drain the rest
  stream_.expires_after(s_.limits.headTimeout);
  http::async_read_header(stream_, buf_, *parser_,
                          [self = shared_from_this()](beast::error_code ec, std::size_t) {
                            static_cast<HttpSession&>(*self).onHead(ec);
                          });
}

void HttpSession::onHead(beast::error_code ec) {
  if (closed_) return;
  if (ec) {
    if (ec.category() == http::make_error_code(http::error::bad_method).category() &&
        ec != http::error::partial_message && ec != http::error::end_of_stream)
      return refuse(ec == http::error::header_limit ? "headers too large" : "");
    return close();
  }
  auto& head = parser_->get();
  req_ = Request{};
  req_.method = std::string(head.method_string());
  version_ = head.version() == 10 ? 10 : 11;
  std::size_t hosts = 0;
  for (const auto& field : head) {
    req_.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    if (asciiLower(field.name_string()) == "host") ++hosts;
  }
  auto target = splitTarget(head.target());
  if (!target) return refuse("invalid URL escape");
  req_.path = std::move(target->path);
  req_.query = std::move(target->query);
  if (hosts > 1) return refuse("too many Host headers");
  if (!target->authority.empty()) {
    // An absolute target names the host the client meant; it is the one
    // the guard must see.
    std::erase_if(req_.headers, [](const auto& h) { return asciiLower(h.first) == "host"; });
    req_.headers.emplace_back("Host", std::move(target->authority));
  }
  drained_ = true;
  seen_ = 0;
  if (parser_->is_done()) return dispatch();
  stream_.expires_after(s_.limits.ioTimeout);
  if (asciiLower(req_.header("Expect")) == "100-continue") {
    static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    return asio::async_write(stream_, asio::buffer(kContinue),
                             [self = shared_from_this()](beast::error_code e, std::size_t) {
                               auto& me = static_cast<HttpSession&>(*self);
                               if (e) return me.close();
                               me.readBody();
                             });
  }
  readBody();
}

void HttpSession::readBody() {
  if (closed_) return;
  if (!chunk_) chunk_ = std::make_unique<std::array<char, 16384>>();
  parser_->get().body().data = chunk_->data();
  parser_->get().body().size = chunk_->size();
  http::async_read_some(stream_, buf_, *parser_,
                        [self = shared_from_this()](beast::error_code ec, std::size_t) {
                          static_cast<HttpSession&>(*self).onBody(ec);
                        });
}

void HttpSession::onBody(beast::error_code ec) {
  if (closed_) return;
  if (ec == http::error::need_buffer) ec = {};
  if (ec) return close();  // the client went away mid-body, or was too slow
  const std::size_t limit = s_.limits.bodyLimit;
  std::size_t n = chunk_->size() - parser_->get().body().size;
  if (req_.body.size() < limit) {
    std::size_t keep = std::min(n, limit - req_.body.size());
    req_.body.append(chunk_->data(), keep);
    if (keep < n) req_.bodyTooLarge = true;
  } else if (n > 0) {
    req_.bodyTooLarge = true;
  }
  seen_ += n;
  if (parser_->is_done()) return dispatch();
  if (seen_ > limit + kDrainLimit) {
    drained_ = false;
    return dispatch();
  }
  readBody();
}

void HttpSession::dispatch() {
  chunk_.reset();
  keepAlive_ = parser_->keep_alive() && drained_;
  setPhase(Phase::Busy);
  stream_.expires_never();
  const Route& route = (*s_.routes)(req_);
  if (route.runs == Runs::OnIoThread) return reply(run(route.handler, req_));
  asio::post(*s_.pool, [self = shared_from_this(), routes = s_.routes, handler = &route.handler] {
    auto& me = static_cast<HttpSession&>(*self);
    auto res = std::make_shared<Response>(run(*handler, me.req_));
    asio::post(me.executor(), [self, res] {
      static_cast<HttpSession&>(*self).reply(std::move(*res));
    });
  });
}

void HttpSession::reply(Response res) {
  if (closed_) return;
  bool head = req_.method == "HEAD";
  if (res.stream && !head && res.status == 200) return startStream(std::move(res));
  bool keep = keepAlive_ && !s_.stopping.load();
  outBody_ = res.sharedBody;
  ownedBody_ = std::move(res.body);
  const std::string& content = outBody_ ? *outBody_ : ownedBody_;
  outHead_ = replyHead(static_cast<int>(version_), res, keep, false, content.size());
  std::array<asio::const_buffer, 2> bufs{asio::buffer(outHead_),
                                         head ? asio::const_buffer() : asio::buffer(content)};
  stream_.expires_after(s_.limits.ioTimeout);
  asio::async_write(stream_, bufs,
                    [self = shared_from_this(), keep](beast::error_code ec, std::size_t) {
                      auto& me = static_cast<HttpSession&>(*self);
                      // An idle connection keeps nothing of its last exchange:
                      // a large body or head would otherwise stay allocated for
                      // as long as the client keeps the connection.
                      me.outBody_.reset();
                      me.ownedBody_ = std::string();
                      me.outHead_ = std::string();
                      me.req_ = Request{};
                      me.parser_.reset();
                      if (me.buf_.size() == 0) me.buf_.shrink_to_fit();
                      if (ec || !keep) return me.close();
                      me.readNext();
                    });
}

void HttpSession::refuse(std::string_view why) {
  outHead_ = malformedReply(why);
  stream_.expires_after(s_.limits.ioTimeout);
  asio::async_write(stream_, asio::buffer(outHead_),
                    [self = shared_from_this()](beast::error_code, std::size_t) {
                      static_cast<HttpSession&>(*self).close();
                    });
}

// The connection becomes an event stream: the socket goes to a session of
// its own, which takes this one's place in the server's count.
void HttpSession::startStream(Response res) {
  closed_ = true;
  std::string opening = replyHead(static_cast<int>(version_), res, false, true, 0) + res.body;
  auto next = std::make_shared<StreamSession>(s_, stream_.release_socket(), std::move(res.stream));
  if (!s_.handOver(this, next)) return next->close();
  next->start(std::move(opening));
}

void HttpSession::close() {
  if (closed_) return;
  closed_ = true;
  boost::system::error_code ec;
  stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
  stream_.socket().close(ec);
  s_.forget(this);
}

}  // namespace kelvorn::transport
