#include "remote/scan_host.h"

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "probe/probe.h"
#include "remote/resolve.h"
#include "tests/support/test_gauge.h"
#include "tests/support/test_host.h"

namespace kelvorn {
namespace {

// The scan's one look-up, as the remote scan route makes it.
std::vector<Endpoint> addressesOf(const std::string& host) {
  return resolveHost(host).value_or(std::vector<Endpoint>{});
}

using namespace kelvorn::testhost;
using namespace std::chrono_literals;

void expectRemote(const Row& row, const std::string& host, int port) {
  EXPECT_EQ(row.listener.Proto, "TCP");
  EXPECT_EQ(row.listener.Addr, host);
  EXPECT_EQ(row.listener.Port, port);
  EXPECT_EQ(row.listener.PID, 0);
  EXPECT_EQ(row.listener.Process, "");
  EXPECT_EQ(row.listener.Path, "");
  EXPECT_FALSE(row.System);
  EXPECT_EQ(row.FirstSeen, 0);
}

TEST(RemoteRow, LinkNamesTheHostAsTyped) {
  struct {
    const char* host;
    int port;
    const char* probeURL;
    const char* want;
  } cases[] = {
      {"127.0.0.1", 8080, "http://localhost:8080/", "http://127.0.0.1:8080/"},
      {"::1", 8080, "http://localhost:8080/", "http://[::1]:8080/"},
      {"fe80::10", 8080, "http://[fe80::10]:8080/", "http://[fe80::10]:8080/"},
      {"myhost", 8080, "http://myhost:8080/", "http://myhost:8080/"},
      {"myhost", 80, "http://myhost/", "http://myhost:80/"},
      {"myhost", 8443, "https://localhost:8443/", "https://myhost:8443/"},
      {"myhost", 3389, "", ""},
  };
  for (const auto& c : cases) {
    Probe p;
    p.Health = "ok";
    p.Title = "kept";
    p.URL = c.probeURL;
    Row row = remoteRow(c.host, c.port, p);
    EXPECT_EQ(row.probe.URL, c.want) << c.host << " " << c.probeURL;
    EXPECT_EQ(row.probe.Title, "kept");
    expectRemote(row, c.host, c.port);
  }
}

TEST(ScanHost, AnsweringPortsInListOrder) {
  TestHost t;
  const std::string host = t.host();
  int site = t.web("Plant Dashboard");
  int other = t.web("Second");
  int mute = t.closer();
  int closed = t.refused();
  ASSERT_TRUE(site && other && mute && closed);

  const std::vector<int> ports = {other, closed, mute, site, closed, other};
  std::vector<Row> rows = ScanHost(host, addressesOf(host), ports);

  // The refused port is left out twice; the duplicate page is listed twice.
  ASSERT_EQ(rows.size(), 4u);
  const int want[] = {other, mute, site, other};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].listener.Port, want[i]) << i;
    expectRemote(rows[i], host, want[i]);
  }

  const Probe& page = rows[2].probe;
  EXPECT_EQ(page.Health, "ok");
  EXPECT_EQ(page.Kind, "web");
  EXPECT_EQ(page.Status, 200);
  EXPECT_EQ(page.Title, "Plant Dashboard");
  EXPECT_EQ(page.Server, "TestSrv/1.0");
  EXPECT_EQ(page.URL, "http://" + host + ":" + std::to_string(site) + "/");
  EXPECT_EQ(rows[0].probe.Title, "Second");
  EXPECT_EQ(rows[3].probe.Title, "Second");

  const Probe& silent = rows[1].probe;
  EXPECT_EQ(silent.Health, "ok");
  EXPECT_EQ(silent.Service, "Unknown (non-web)");
  EXPECT_EQ(silent.Kind, "other");
  EXPECT_EQ(silent.Note, "Port open, does not speak HTTP");
  EXPECT_EQ(silent.URL, "");
}

TEST(ScanHost, NothingAnswering) {
  TestHost t;
  int closed = t.refused();
  EXPECT_TRUE(ScanHost(t.host(), addressesOf(t.host()), std::vector<int>{closed, closed}).empty());
  EXPECT_TRUE(ScanHost(t.host(), addressesOf(t.host()), std::vector<int>{}).empty());
}

TEST(ScanHost, ConnectOnlyPortsGetNoData) {
  struct {
    int port;
    const char* kind;
  } cases[] = {{502, "industrial"}, {9100, "other"}};
  for (const auto& c : cases) {
    TestHost t;
    auto w = std::make_shared<Witness>();
    // Ports below 1024 need root, or a private network namespace.
    int port = t.listenOnly(c.port, w);
    if (port == 0) GTEST_SKIP() << "cannot listen on " << t.host() << ":" << c.port << " here";

    std::vector<Row> rows = ScanHost(t.host(), addressesOf(t.host()), std::vector<int>{c.port});
    ASSERT_EQ(rows.size(), 1u) << c.port;
    expectRemote(rows[0], t.host(), c.port);
    EXPECT_EQ(rows[0].probe.Kind, c.kind);
    EXPECT_EQ(rows[0].probe.Note, "Port open (connect-only check)");
    EXPECT_EQ(rows[0].probe.URL, "");

    // The listener sees the hang-up shortly after the scan has returned.
    for (int i = 0; i < 500 && w->closed == 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(w->closed, 1) << c.port;
    EXPECT_EQ(w->bytes, 0u) << c.port;
  }
}

TEST(ScanHost, AtMost32ProbesAtOnce) {
  TestHost t;
  auto g = std::make_shared<Served>();
  int port = t.lateWeb(g);
  ASSERT_NE(port, 0);
  // 200 entries of one slow page: without the limit they would all be
  // waiting for their answers together. Counted where each probe starts and
  // ends, so connections already closed by the scanner never count.
  testing::Gauge inFlight;
  auto counted = [&](const std::string& host, std::span<const Endpoint> addresses, int p) {
    inFlight.enter();
    Probe probe = probeTCP(host, p, "", kRemoteProbeTimeout, WebPast::Unknown, addresses);
    inFlight.leave();
    return probe;
  };
  std::vector<int> ports(200, port);
  std::vector<Row> rows = ScanHost(t.host(), addressesOf(t.host()), ports, counted);
  EXPECT_EQ(rows.size(), 200u);
  EXPECT_EQ(g->count, 200);
  EXPECT_LE(inFlight.most.load(), static_cast<int>(kRemoteProbeLimit));
  EXPECT_GT(inFlight.most.load(), 1) << "the probes should overlap";
}

}  // namespace
}  // namespace kelvorn
