#include <gtest/gtest.h>

#include "probe/connect.h"
#include "probe/probe.h"
#include "probe/resolve.h"
#include "tests/support/fixture_server.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace kelvorn {
namespace {

using testing::FixtureConn;
using testing::FixtureServer;

TEST(Probe, ReachableHost) {
  struct {
    const char* addr;
    const char* want;
  } cases[] = {
      {"", "127.0.0.1"},
      {"*", "127.0.0.1"},
      {"0.0.0.0", "127.0.0.1"},
      {"0.0.0.0, ::", "127.0.0.1"},
      {"::", "::1"},
      {"[::]", "::1"},
      {":: , 0.0.0.0", "::1"},
      {"192.168.0.5, 10.0.0.2", "192.168.0.5"},
      {" 10.0.0.2 ", "10.0.0.2"},
      {"fe80::1", "fe80::1"},
      {"**", "**"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.want, reachableHost(c.addr)) << c.addr;
}

TEST(Probe, DialHostCarriesTheZoneOfLinkLocalAddresses) {
  struct {
    const char* addr;
    std::uint32_t scope;
    const char* want;
  } cases[] = {
      {"fe80::1", 7, "fe80::1%7"},
      {"FEBF::1", 2, "FEBF::1%2"},
      {"fe80::1", 0, "fe80::1"},
      {"fec0::1", 7, "fec0::1"},
      {"::1", 7, "::1"},
      {"0.0.0.0, fe80::1", 7, "127.0.0.1"},
      {"fe80::1, ::", 3, "fe80::1%3"},
  };
  for (const auto& c : cases) {
    Listener l{"TCP", c.addr, 80, 1, "a", "", c.scope};
    EXPECT_EQ(dialHost(l), c.want) << c.addr;
  }
}

TEST(Probe, HostPort) {
  EXPECT_EQ("[::1]:8080", hostPort("::1", 8080));
  EXPECT_EQ("192.168.0.25:502", hostPort("192.168.0.25", 502));
  EXPECT_EQ("plc-7:102", hostPort("plc-7", 102));
  EXPECT_EQ("[fe80::1]", urlHost("fe80::1"));
  EXPECT_EQ("10.0.0.2", urlHost("10.0.0.2"));
  EXPECT_EQ("localhost", urlHost("localhost"));
}

TEST(Probe, ShortErr) {
  const std::string long81(81, 'e');
  struct {
    std::string err;
    std::string want;
  } cases[] = {
      {"dial tcp 127.0.0.1:9: connect: connection refused", "Connection refused"},
      {"dial tcp 10.0.0.9:80: i/o timeout", "No answer (timed out)"},
      {"refused and timeout", "Connection refused"},
      {"Timeout", "Timeout"},
      {"dial tcp: lookup nosuch: no such host", "dial tcp: lookup nosuch: no such host"},
      {long81, long81.substr(0, 80)},
  };
  for (const auto& c : cases) EXPECT_EQ(c.want, shortErr(c.err)) << c.err;
}

TEST(Probe, UdpRows) {
  Listener dns{"UDP", "0.0.0.0", 53, 1234, "dns.exe", ""};
  Probe p = probeRow(dns);
  EXPECT_EQ("n/a", p.Health);
  EXPECT_EQ("DNS", p.Service);
  EXPECT_EQ("udp", p.Kind);
  EXPECT_EQ("UDP - no connection check", p.Note);
  EXPECT_EQ(0, p.LatencyMs);
  EXPECT_EQ("", p.URL);
  Listener llmnr{"UDP", "::", 5355, 1234, "node.exe", ""};
  EXPECT_EQ("UDP listener", probeRow(llmnr).Service);
}

// A port that was just closed refuses the connection: "down", latency 0.
TEST(Probe, Refused) {
  int port = 0;
  {
    FixtureServer gone([](FixtureConn&) {});
    port = gone.port();
  }
  Probe p = probeTCP("127.0.0.1", port, "node.exe", kLocalProbeTimeout);
  EXPECT_EQ("down", p.Health);
  EXPECT_EQ("Connection refused", p.Note);
  EXPECT_EQ(0, p.LatencyMs);
  EXPECT_EQ("Node.js app", p.Service);
  EXPECT_EQ("other", p.Kind);
}

// The connection check sends nothing: the server sees a connection that
// closes without a single byte.
TEST(Probe, ConnectSendsNothing) {
  std::atomic<long> received{-1};
  {
    FixtureServer server([&](FixtureConn& c) { received = static_cast<long>(c.drain()); });
    ASSERT_TRUE(connectAndClose("127.0.0.1", server.port(), kLocalProbeTimeout));
    while (received < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(0, received);
}

TEST(Probe, LocalhostNames) {
  struct {
    const char* host;
    bool local;
  } cases[] = {
      {"localhost", true},          {"LOCALHOST", true},      {"localhost.", true},
      {"app.localhost", true},      {"a.b.localhost.", true}, {".localhost", false},
      {"localhost.example", false}, {"mylocalhost", false},   {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isLocalhostName(c.host), c.local) << c.host;
}

// Localhost names reach this computer without a hosts file or a resolver.
TEST(Probe, ConnectByName) {
  FixtureServer server([](FixtureConn& c) { c.drain(); });
  EXPECT_TRUE(connectAndClose("localhost", server.port(), kLocalProbeTimeout));
  EXPECT_TRUE(connectAndClose("kelvorn.localhost", server.port(), kLocalProbeTimeout));
  auto bad = connectAndClose("bad host name", server.port(), kLocalProbeTimeout);
  ASSERT_FALSE(bad);
  EXPECT_EQ(std::string::npos, bad.error().find("refused"));
}

// An open port that does not speak HTTP: both attempts fail.
TEST(Probe, OpenButNotWeb) {
  FixtureServer server([](FixtureConn&) {});  // closes at once
  Probe p = probeTCP("127.0.0.1", server.port(), "mystery.exe", kLocalProbeTimeout);
  EXPECT_EQ("ok", p.Health);
  EXPECT_EQ("Unknown (non-web)", p.Service);
  EXPECT_EQ("other", p.Kind);
  EXPECT_EQ("Port open, does not speak HTTP", p.Note);
  EXPECT_EQ("", p.URL);
  EXPECT_EQ(0, p.Status);
  // The connection check, then one http and one https attempt.
  EXPECT_EQ(3, server.accepted());
}

// What each kind of catalogued port is sent: raw printing ports only a
// connection (a printer prints any byte it gets); HTTPS ports the connection
// check and the https attempt, never plain http.
TEST(Probe, CatalogueDecidesWhatAPortIsSent) {
  struct {
    int port;
    int connections;
    const char* note;
  } cases[] = {
      {9100, 1, "Port open (connect-only check)"},
      {9107, 1, "Port open (connect-only check)"},
      {443, 2, "Port open, does not speak HTTP"},
      {8443, 2, "Port open, does not speak HTTP"},
  };
  for (const auto& c : cases) {
    std::atomic<std::size_t> bytes{0};
    std::unique_ptr<FixtureServer> server;
    try {
      server = std::make_unique<FixtureServer>([&](FixtureConn& conn) { bytes += conn.drain(); },
                                               false, false, c.port);
    } catch (const std::exception&) {
      GTEST_SKIP() << "cannot listen on 127.0.0.1:" << c.port << " here";
    }
    Probe p = probeTCP("127.0.0.1", c.port, "", kLocalProbeTimeout);
    EXPECT_EQ(p.Note, c.note) << c.port;
    for (int i = 0; i < 200 && server->accepted() < c.connections; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(server->accepted(), c.connections) << c.port;
    server.reset();  // waits for the handlers, so every byte is counted
    EXPECT_EQ(bytes.load() == 0, c.connections == 1) << c.port;
  }
}

#ifndef _WIN32
// A listener whose accept queue is full drops new connection attempts, so
// the connect runs out of time.
TEST(Probe, ConnectTimeout) {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(0, ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a));
  ASSERT_EQ(0, ::listen(s, 0));
  ASSERT_EQ(0, ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len));
  const int port = ntohs(a.sin_port);
  std::string note;
  for (int i = 0; i < 8 && note.empty(); ++i) {
    auto r = connectAndClose("127.0.0.1", port, std::chrono::milliseconds(300));
    if (!r) note = shortErr(r.error());
  }
  ::close(s);
  EXPECT_EQ("No answer (timed out)", note);
}
#endif

}  // namespace
}  // namespace kelvorn
