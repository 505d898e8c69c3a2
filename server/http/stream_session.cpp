#include "server/http/stream_session.h"

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include "server/http/socket_options.h"

namespace kelvorn::transport {
namespace {

// Most events a stream may have waiting for a client that does not read;
// past this the client is taken for gone.
constexpr std::size_t kMaxQueuedEvents = 64;

// A stream whose client vanished without closing is found by the next
// write: unacknowledged data fails the connection after this long.
constexpr std::chrono::seconds kStreamAckTimeout{30};

}  // namespace

StreamSession::StreamSession(HttpServer::Impl& server, tcp::socket sock,
                             std::shared_ptr<EventFeed> feed)
    : s_(server), sock_(std::move(sock)), feed_(std::move(feed)), commentTimer_(sock_.get_executor()) {
  setPhase(Phase::Stream);
}

void StreamSession::start(std::string opening) {
  failUnacknowledgedAfter(sock_, kStreamAckTimeout);
  std::weak_ptr<AdmittedConnection> weak = weak_from_this();
  auto exec = executor();
  auto [id, latest] = feed_->subscribe([weak, exec](std::shared_ptr<const std::string> text) {
    asio::post(exec, [weak, text = std::move(text)] {
      if (auto self = weak.lock()) static_cast<StreamSession&>(*self).enqueue(text);
    });
  });
  feedId_ = id;
  if (latest) opening += *latest;
  enqueue(std::make_shared<const std::string>(std::move(opening)));
  armComment();
  watchClient();
}

// A stream's client has nothing more to say; a read that ends means it has
// closed or reset the connection. The pending read also keeps the session
// alive between writes.
void StreamSession::watchClient() {
  buf_.clear();
  sock_.async_read_some(buf_.prepare(512),
                        [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
                          auto& me = static_cast<StreamSession&>(*self);
                          if (ec) return me.close();
                          me.watchClient();
                        });
}

void StreamSession::armComment() {
  commentTimer_.expires_after(s_.limits.streamComment);
  commentTimer_.async_wait([weak = weak_from_this()](boost::system::error_code ec) {
    auto self = weak.lock();
    if (ec || !self) return;
    auto& me = static_cast<StreamSession&>(*self);
    if (me.closed_) return;
    static const auto kComment = std::make_shared<const std::string>(": still here\n\n");
    me.enqueue(kComment);
    me.armComment();
  });
}

void StreamSession::enqueue(std::shared_ptr<const std::string> text) {
  if (closed_) return;
  if (queue_.size() >= kMaxQueuedEvents) return close();
  queue_.push_back(std::move(text));
  if (!writing_) writeQueued();
}

void StreamSession::writeQueued() {
  if (closed_ || queue_.empty()) {
    writing_ = false;
    return;
  }
  writing_ = true;
  asio::async_write(sock_, asio::buffer(*queue_.front()),
                    [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
                      auto& me = static_cast<StreamSession&>(*self);
                      if (ec) return me.close();
                      me.queue_.pop_front();
                      me.writeQueued();
                    });
}

void StreamSession::close() {
  if (closed_) return;
  closed_ = true;
  if (feed_) {
    feed_->unsubscribe(feedId_);
    feed_.reset();
  }
  queue_.clear();
  commentTimer_.cancel();
  boost::system::error_code ec;
  sock_.shutdown(tcp::socket::shutdown_both, ec);
  sock_.close(ec);
  s_.forget(this);
}

}  // namespace kelvorn::transport
