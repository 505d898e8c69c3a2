// The transport's socket options that each platform spells its own way.
#pragma once

#include <chrono>

#include <boost/asio/ip/tcp.hpp>

namespace kelvorn::transport {

// Lets a restart bind its port while old connections linger in TIME_WAIT,
// where the platform allows that without letting a second live listener
// share the port.
void allowRestartOnBusyPort(boost::asio::ip::tcp::acceptor& acceptor);

// A connection whose sent data stays unacknowledged this long fails, so a
// client that vanished without closing is found by the next write.
void failUnacknowledgedAfter(boost::asio::ip::tcp::socket& sock, std::chrono::seconds limit);

}  // namespace kelvorn::transport
