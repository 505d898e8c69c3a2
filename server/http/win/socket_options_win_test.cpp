#include "server/http/socket_options.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

namespace kelvorn {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

int optionOf(tcp::acceptor& a, int name) {
  int value = -1;
  int len = sizeof value;
  if (::getsockopt(a.native_handle(), SOL_SOCKET, name, reinterpret_cast<char*>(&value), &len) !=
      0) {
    return -1;
  }
  return value;
}

// Wine does not model Windows's sharing rules, so what is checked here is
// the option itself; which binds it refuses only Windows can show.
TEST(SocketOptions, TheListenerHoldsItsPortExclusively) {
  asio::io_context ioc;
  tcp::acceptor listener(ioc);
  listener.open(tcp::v4());
  transport::prepareListener(listener);
  listener.bind({asio::ip::address_v4::loopback(), 0});
  listener.listen();
  EXPECT_EQ(optionOf(listener, SO_EXCLUSIVEADDRUSE), 1);
  EXPECT_EQ(optionOf(listener, SO_REUSEADDR), 0);

  // Another socket that asks to share the port is refused.
  tcp::acceptor intruder(ioc);
  intruder.open(tcp::v4());
  intruder.set_option(tcp::acceptor::reuse_address(true));
  boost::system::error_code ec;
  intruder.bind({asio::ip::address_v4::loopback(), listener.local_endpoint().port()}, ec);
  EXPECT_TRUE(ec);
}

}  // namespace
}  // namespace kelvorn
