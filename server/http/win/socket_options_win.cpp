#include "server/http/socket_options.h"

namespace kelvorn::transport {

void prepareListener(boost::asio::ip::tcp::acceptor& acceptor) {
  // Without it any program of the same user could bind 127.0.0.1 on our
  // port with SO_REUSEADDR and receive some of the page's connections.
  // SO_REUSEADDR is never set here: Windows would let a second copy steal
  // the bound port with it, and the two options exclude each other. The
  // price: while a connection accepted by an earlier listener on the port
  // is still active, the port cannot be bound exclusively again; a copy
  // that has ended leaves only closed connections behind.
  boost::system::error_code ec;
  acceptor.set_option(
      boost::asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>(true), ec);
}

void failUnacknowledgedAfter(boost::asio::ip::tcp::socket& sock, std::chrono::seconds limit) {
  // TCP_MAXRT: seconds of retransmission before the connection fails.
  boost::system::error_code ec;
  sock.set_option(
      boost::asio::detail::socket_option::integer<IPPROTO_TCP, 5>(static_cast<int>(limit.count())),
      ec);
}

}  // namespace kelvorn::transport
