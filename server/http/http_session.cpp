#include "server/http/http_session.h"

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_prefix.hpp>
#include <boost/beast/http/read.hpp>

#include "core/text.h"
#include "server/http/stream_session.h"
#include "server/http/wire.h"

namespace kelvorn::transport {
namespace {

namespace beast = boost::beast;
namespace http = boost::beast::http;

// Bytes of a too-large body that are still read and thrown away so the
// reply reaches the client; past this the connection is simply closed.
constexpr std::size_t kDrainLimit = 8u << 20;
constexpr std::uint32_t kHeaderLimit = 64 * 1024;

// Handlers answer errors as values; this is only a last line so a stray
// exception costs one reply, never the process.
template <typename Call>
Response run(const Headers& everyReply, Call call) {
  Response res;
  try {
    call(res);
  } catch (...) {
    res = internalErrorReply(everyReply);
  }
  return res;
}

// A reply goes out in pieces of at most this much, so the time since its
// last progress tells a client that does not read.
constexpr std::size_t kWritePiece = 64 * 1024;

// How long a refused body may go on arriving before the connection closes.
constexpr std::chrono::seconds kLinger{2};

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
  // Whose the connection is decides whether it keeps its place at the cap
  // (http_server.cpp).
  const bool keyed = s_.site->keyed && s_.site->keyed(req_);
  if (!s_.placeAfterHead(this, keyed)) return close();
  drained_ = true;
  bodyUnread_ = false;
  seen_ = 0;
  // The route judges the head before a byte of the body is read: a caller
  // it refuses never gets 100 Continue, and its body is never taken in.
  route_ = &s_.site->route(req_);
  if (route_->admits) {
    bool admitted = false;
    Response refusal =
        run(s_.site->headers, [&](Response& res) { admitted = route_->admits(req_, res); });
    if (!admitted) {
      bodyUnread_ = !parser_->is_done();
      keepAlive_ = !bodyUnread_ && parser_->keep_alive();
      setPhase(Phase::Busy);
      stream_.expires_never();
      return reply(std::move(refusal));
    }
  }
  if (parser_->is_done()) return dispatch();
  stream_.expires_after(s_.limits.ioTimeout);
  if (asciiLower(req_.header("Expect")) == "100-continue") {
    outHead_ = continueReply(s_.site->headers);
    return asio::async_write(stream_, asio::buffer(outHead_),
                             [self = shared_from_this()](beast::error_code e, std::size_t) {
                               auto& me = static_cast<HttpSession&>(*self);
                               if (e) return me.close();
                               me.outHead_ = std::string();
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
  const std::size_t limit = route_->readsBody ? s_.limits.bodyLimit : 0;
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
    bodyUnread_ = true;
    return dispatch();
  }
  readBody();
}

void HttpSession::dispatch() {
  chunk_.reset();
  keepAlive_ = parser_->keep_alive() && drained_;
  setPhase(Phase::Busy);
  stream_.expires_never();
  const Handler& handler = route_->handler;
  auto answer = [&handler, this](Response& res) { handler(req_, res); };
  if (route_->runs == Runs::OnIoThread) return reply(run(s_.site->headers, answer));
  asio::post(*s_.pool, [self = shared_from_this(), site = s_.site, answer] {
    auto& me = static_cast<HttpSession&>(*self);
    auto res = std::make_shared<Response>(run(site->headers, answer));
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
  if (head) {
    outBody_.reset();
    ownedBody_ = std::string();
  }
  sent_ = 0;
  setPhase(Phase::Writing);
  stream_.expires_after(s_.limits.ioTimeout);
  writeSome(keep);
}

// One piece of the reply: what the client reads moves the reply on, and a
// client that reads nothing leaves it stalled (see the admission cap).
void HttpSession::writeSome(bool keep) {
  const std::string& content = outBody_ ? *outBody_ : ownedBody_;
  const std::size_t total = outHead_.size() + content.size();
  if (sent_ >= total) return finished({}, keep);
  std::array<asio::const_buffer, 2> bufs;
  if (sent_ < outHead_.size()) {
    bufs = {asio::buffer(outHead_) + sent_, asio::buffer(content)};
  } else {
    bufs = {asio::buffer(content) + (sent_ - outHead_.size()), asio::const_buffer()};
  }
  stream_.async_write_some(
      beast::buffers_prefix(kWritePiece, bufs),
      [self = shared_from_this(), keep](beast::error_code ec, std::size_t n) {
        auto& me = static_cast<HttpSession&>(*self);
        if (ec) return me.finished(ec, keep);
        me.sent_ += n;
        me.progressed();
        me.writeSome(keep);
      });
}

void HttpSession::finished(beast::error_code ec, bool keep) {
  // An idle connection keeps nothing of its last exchange: a large body or
  // head would otherwise stay allocated for as long as the client keeps the
  // connection.
  outBody_.reset();
  ownedBody_ = std::string();
  outHead_ = std::string();
  req_ = Request{};
  route_ = nullptr;
  parser_.reset();
  if (buf_.size() == 0) buf_.shrink_to_fit();
  if (ec) return close();
  if (!keep && bodyUnread_) return lingerThenClose();
  if (!keep) return close();
  readNext();
}

// A client still sending a body that will not be read would take a plain
// close as a reset, and may lose the reply with it: stop sending, take in
// and drop what still comes for a moment, then close.
void HttpSession::lingerThenClose() {
  boost::system::error_code ec;
  stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
  setPhase(Phase::Idle);
  stream_.expires_after(kLinger);  // for every read below together
  dropUntilClosed();
}

void HttpSession::dropUntilClosed() {
  buf_.clear();
  stream_.async_read_some(buf_.prepare(16384),
                          [self = shared_from_this()](beast::error_code ec, std::size_t) {
                            auto& me = static_cast<HttpSession&>(*self);
                            if (ec || me.closed_) return me.close();
                            me.dropUntilClosed();
                          });
}

void HttpSession::refuse(std::string_view why) {
  outHead_ = malformedReply(why, s_.site->headers);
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
