// The transport's socket options that each platform spells its own way.
#pragma once

#include <chrono>

#include <boost/asio/ip/tcp.hpp>

namespace kelvorn::transport {

// Between open and bind of the listening socket: a restart may bind its
// port while old connections linger in TIME_WAIT, where the platform allows
// that, and no other socket may share the port once it is bound.
void prepareListener(boost::asio::ip::tcp::acceptor& acceptor);

// A connection whose sent data stays unacknowledged this long fails, so a
// client that vanished without closing is found by the next write.
void failUnacknowledgedAfter(boost::asio::ip::tcp::socket& sock, std::chrono::seconds limit);

}  // namespace kelvorn::transport
