// One connection's requests and replies, from accept until it closes or
// hands its socket to an event stream. Everything it does runs on its own
// strand, so it is never touched by two threads at once.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/parser.hpp>

#include "server/http/transport.h"

namespace kelvorn::transport {

class HttpSession final : public AdmittedConnection {
 public:
  HttpSession(HttpServer::Impl& server, tcp::socket sock);
  void start() { readNext(); }
  void close() override;
  asio::any_io_executor executor() override { return stream_.get_executor(); }

 private:
  void readNext();
  void readHead();
  void onHead(boost::beast::error_code ec);
  void readBody();
  void onBody(boost::beast::error_code ec);
  void dispatch();
  void reply(Response res);
  void writeSome(bool keep);
  void finished(boost::beast::error_code ec, bool keep);
  void refuse(std::string_view why);
  void lingerThenClose();
  void dropUntilClosed();
  void startStream(Response res);

  HttpServer::Impl& s_;
  boost::beast::tcp_stream stream_;
  boost::beast::flat_buffer buf_;
  std::optional<boost::beast::http::request_parser<boost::beast::http::buffer_body>> parser_;
  std::unique_ptr<std::array<char, 16384>> chunk_;  // only while a body is read
  Request req_;
  const Route* route_ = nullptr;  // chosen from the head
  unsigned version_ = 11;
  bool keepAlive_ = false;
  bool drained_ = true;
  bool bodyUnread_ = false;  // part of the request body will never be read
  std::size_t seen_ = 0;
  bool closed_ = false;

  // The reply being written.
  std::string outHead_;
  std::shared_ptr<const std::string> outBody_;
  std::string ownedBody_;
  std::size_t sent_ = 0;
};

}  // namespace kelvorn::transport
