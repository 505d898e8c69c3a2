#include "server/socket_options.h"

namespace kelvorn::transport {

void allowRestartOnBusyPort(boost::asio::ip::tcp::acceptor&) {
  // On Windows SO_REUSEADDR would let a second copy steal a bound port, so
  // a restart waits for the port like any other program.
}

void failUnacknowledgedAfter(boost::asio::ip::tcp::socket& sock, std::chrono::seconds limit) {
  // TCP_MAXRT: seconds of retransmission before the connection fails.
  boost::system::error_code ec;
  sock.set_option(
      boost::asio::detail::socket_option::integer<IPPROTO_TCP, 5>(static_cast<int>(limit.count())),
      ec);
}

}  // namespace kelvorn::transport
