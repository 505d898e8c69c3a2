// An event stream: a connection that a request handed over to the feed. It
// sends the opening text and the latest event, then every event published
// and a comment line whenever it has been quiet for a while, and ends only
// when a write fails, the client goes, or the server stops.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include "server/http/event_feed.h"
#include "server/http/transport.h"

namespace kelvorn::transport {

class StreamSession final : public AdmittedConnection {
 public:
  StreamSession(HttpServer::Impl& server, tcp::socket sock, std::shared_ptr<EventFeed> feed);
  // Subscribes and sends opening (the reply head and the handler's text)
  // followed by the latest event.
  void start(std::string opening);
  void close() override;
  asio::any_io_executor executor() override { return sock_.get_executor(); }

 private:
  void watchClient();
  void armComment();
  void enqueue(std::shared_ptr<const std::string> text);
  void writeQueued();

  HttpServer::Impl& s_;
  tcp::socket sock_;
  boost::beast::flat_buffer buf_;
  std::shared_ptr<EventFeed> feed_;
  std::uint64_t feedId_ = 0;
  std::deque<std::shared_ptr<const std::string>> queue_;
  bool writing_ = false;
  bool closed_ = false;
  asio::steady_timer commentTimer_;
};

}  // namespace kelvorn::transport
