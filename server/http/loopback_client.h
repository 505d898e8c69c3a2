// A plain client over one loopback connection, for tests, the soak run and
// the second copy's ping: raw request bytes out, parsed replies back.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "server/http/message.h"

namespace kelvorn {

class LoopbackClient {
 public:
  static std::expected<std::unique_ptr<LoopbackClient>, std::string> connect(int port);
  ~LoopbackClient();
  std::expected<void, std::string> send(std::string_view raw);
  // Reads one reply; the reply to a HEAD request carries no body.
  std::expected<Response, std::string> receive(bool forHead = false);
  // Sends one HTTP/1.1 request (with a Content-Length when a body is
  // given) and reads its reply.
  std::expected<Response, std::string> request(
      std::string_view method, std::string_view target,
      const std::vector<std::pair<std::string, std::string>>& headers, std::string_view body = {});
  // Whether the server has closed the connection: a read sees its end
  // within the wait.
  bool closedByPeer(int waitMs = 5000);
  // Raw bytes up to and including the first occurrence of marker (for event
  // streams, which have no length); an error when the connection ends or
  // the wait runs out first. Bytes past the marker stay for the next read.
  std::expected<std::string, std::string> readUntil(std::string_view marker, int waitMs = 5000);

 private:
  struct Impl;
  explicit LoopbackClient(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace kelvorn
