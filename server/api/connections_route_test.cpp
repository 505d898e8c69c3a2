#include "server/api/connections_route.h"

#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <set>

#include "core/json.h"
#include "core/platform.h"
#include "desktop/process.h"
#include "tests/support/test_server.h"

namespace kelvorn {
namespace {

using testing::TestServer;
namespace asio = boost::asio;
using asio::ip::tcp;

// A listener that never accepts still completes the handshakes: both ends
// of each connection are established.
TEST(Endpoints, ConnectionsListTheClientsOfAListener) {
  asio::io_context io;
  tcp::acceptor listener(io, {asio::ip::make_address("127.0.0.1"), 0});
  const int port = listener.local_endpoint().port();
  tcp::socket a(io), b(io);
  a.connect(listener.local_endpoint());
  b.connect(listener.local_endpoint());
  const std::set<int> clientPorts = {a.local_endpoint().port(), b.local_endpoint().port()};

  TestServer s;
  s.start();
  Response r = s.call("GET", "/api/connections?port=" + std::to_string(port) + "&proto=TCP");
  ASSERT_EQ(200, r.status) << r.body;
  Json j = Json::parse(r.body);
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ((std::vector<std::string>{"connections", "port", "proto"}), keys);
  EXPECT_EQ(port, j["port"]);
  EXPECT_EQ("TCP", j["proto"]);
  ASSERT_EQ(2u, j["connections"].size()) << r.body;
  std::set<int> seen;
  for (const Json& c : j["connections"]) {
    keys.clear();
    for (const auto& [k, v] : c.items()) keys.push_back(k);
    EXPECT_EQ((std::vector<std::string>{"localAddr", "remoteAddr", "remotePort", "pid", "process"}),
              keys);
    EXPECT_EQ("127.0.0.1", c["localAddr"]);
    EXPECT_EQ("127.0.0.1", c["remoteAddr"]);
    seen.insert(c["remotePort"].get<int>());
    // The clients are this test. Wine reports no owner for any socket.
    if (!kWindowsProcessIds) {
      EXPECT_EQ(ownPid(), c["pid"].get<std::int64_t>()) << r.body;
    }
    if (c["pid"] != 0) {
      EXPECT_NE("", c["process"]);
    }
  }
  EXPECT_EQ(clientPorts, seen);

  // UDP has no connections; a port nobody holds has none either.
  for (const std::string& q : {"proto=udp&port=" + std::to_string(port), std::string("port=1")}) {
    Json none = Json::parse(s.call("GET", "/api/connections?" + q).body);
    EXPECT_EQ(0u, none["connections"].size()) << q;
  }
}

}  // namespace
}  // namespace kelvorn
