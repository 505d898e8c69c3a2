#include "server/http/socket_options.h"

#include <netinet/in.h>
#include <netinet/tcp.h>

namespace kelvorn::transport {

void prepareListener(boost::asio::ip::tcp::acceptor& acceptor) {
  // SO_REUSEADDR on Linux never lets two live listeners share the port
  // (only SO_REUSEPORT would, and only when both sockets ask for it).
  boost::system::error_code ec;
  acceptor.set_option(boost::asio::ip::tcp::acceptor::reuse_address(true), ec);
}

void failUnacknowledgedAfter(boost::asio::ip::tcp::socket& sock, std::chrono::seconds limit) {
  // TCP_USER_TIMEOUT: milliseconds that sent data may stay unacknowledged.
  boost::system::error_code ec;
  sock.set_option(boost::asio::detail::socket_option::integer<IPPROTO_TCP, TCP_USER_TIMEOUT>(
                      static_cast<int>(limit.count() * 1000)),
                  ec);
}

}  // namespace kelvorn::transport
