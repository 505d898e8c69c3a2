// The transport under the page's own use and under abuse: cached and
// compressed snapshots, the event stream, the connection cap and time
// limits, and slow handlers kept off the I/O threads.
#include <zlib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <thread>

#include "report/scan_json.h"
#include "tests/support/test_server.h"
#include "web/embedded.h"

namespace kelvorn {
namespace {

using namespace std::chrono_literals;
using testing::headerOf;
using testing::TestServer;

std::string gunzip(const std::string& in) {
  z_stream z{};
  if (inflateInit2(&z, 15 + 16) != Z_OK) return "<inflateInit failed>";
  std::string out;
  char buf[65536];
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buf, sizeof buf - z.avail_out);
  }
  inflateEnd(&z);
  return rc == Z_STREAM_END ? out : "<not gzip>";
}

std::string etagOf(std::uint64_t gen) {
  return "\"" + std::to_string(gen) + "\"";
}

// A server whose monitor has had one cycle over a few rows.
struct Scanned : TestServer {
  Scanned() {
    discovery->listeners = {{"TCP", "0.0.0.0", 80, 10, "web.exe", ""},
                            {"UDP", "0.0.0.0", 53, 11, "dns.exe", ""}};
    mon.Scan();
  }
};

TEST(Snapshot, SameGenerationAnswers304WithoutABody) {
  Scanned s;
  s.start();
  Response first = s.call("GET", "/api/ports");
  ASSERT_EQ(200, first.status);
  const std::string etag = etagOf(s.mon.Generation());
  EXPECT_EQ(etag, headerOf(first, "ETag"));
  EXPECT_EQ(dumpJson(toJson(s.mon.Snapshot())) + "\n", first.body);

  struct {
    std::string ifNoneMatch;  // empty: header absent
    int want;
  } cases[] = {
      {"", 200},  {"\"0\"", 200},     {"\"1\", \"2\"", 200},   {etag, 304},
      {"*", 304}, {"W/" + etag, 304}, {"\"0\", " + etag, 304},
  };
  for (const auto& c : cases) {
    testing::Headers h;
    if (!c.ifNoneMatch.empty()) h.emplace_back("If-None-Match", c.ifNoneMatch);
    Response r = s.call("GET", "/api/ports", {}, h);
    EXPECT_EQ(c.want, r.status) << c.ifNoneMatch;
    EXPECT_EQ(etag, headerOf(r, "ETag")) << c.ifNoneMatch;
    EXPECT_EQ("no-store", headerOf(r, "Cache-Control")) << c.ifNoneMatch;
    if (r.status == 304) {
      EXPECT_EQ("", r.body) << c.ifNoneMatch;
      EXPECT_EQ("<absent>", headerOf(r, "Content-Length")) << c.ifNoneMatch;
    }
  }

  // A scan makes a new generation: the old tag no longer matches.
  ASSERT_EQ(200, s.call("POST", "/api/scan", "{}").status);
  Response after = s.call("GET", "/api/ports", {}, {{"If-None-Match", etag}});
  EXPECT_EQ(200, after.status);
  EXPECT_EQ(etagOf(s.mon.Generation()), headerOf(after, "ETag"));
  EXPECT_NE(etag, headerOf(after, "ETag"));
}

TEST(Snapshot, GzipWhenAcceptedAndTheSameTextEitherWay) {
  Scanned s;
  s.start();
  const std::string plainPorts = s.call("GET", "/api/ports").body;
  const std::string appJs(*webFile("app.js"));
  struct {
    const char* acceptEncoding;  // "-": header absent
    bool gzip;
  } codings[] = {
      {"-", false},        {"gzip", true},      {"gzip, deflate, br", true},
      {"br, GZIP", true},  {"x-gzip", true},    {"*", true},
      {"identity", false}, {"gzip;q=0", false}, {"gzip; q=0.5", true},
      {"*;q=0", false},    {"br", false},
  };
  for (const auto& c : codings) {
    testing::Headers h;
    if (std::string_view(c.acceptEncoding) != "-")
      h.emplace_back("Accept-Encoding", c.acceptEncoding);
    for (auto [path, plain] :
         {std::pair<const char*, const std::string*>{"/api/ports", &plainPorts},
          {"/app.js", &appJs}}) {
      Response r = s.call("GET", path, {}, h);
      std::string label = std::string(path) + " with " + c.acceptEncoding;
      ASSERT_EQ(200, r.status) << label;
      EXPECT_EQ("Accept-Encoding", headerOf(r, "Vary")) << label;
      EXPECT_EQ("no-store", headerOf(r, "Cache-Control")) << label;
      if (c.gzip) {
        EXPECT_EQ("gzip", headerOf(r, "Content-Encoding")) << label;
        EXPECT_LT(r.body.size(), plain->size()) << label;
        EXPECT_EQ(*plain, gunzip(r.body)) << label;
      } else {
        EXPECT_EQ("<absent>", headerOf(r, "Content-Encoding")) << label;
        EXPECT_EQ(*plain, r.body) << label;
      }
    }
  }
  // Pictures are already compressed; static files carry no ETag.
  Response icon = s.call("GET", "/icon.png", {}, {{"Accept-Encoding", "gzip"}});
  EXPECT_EQ("<absent>", headerOf(icon, "Content-Encoding"));
  EXPECT_EQ(std::string(*webFile("icon.png")), icon.body);
  EXPECT_EQ("<absent>", headerOf(s.call("GET", "/app.js"), "ETag"));
}

// The stream's own opening, and then one snapshot event per change.
std::uint64_t genOf(const std::string& event) {
  auto at = event.find("data: {\"gen\":");
  if (at == std::string::npos) return 0;
  return std::stoull(event.substr(at + 13));
}

TEST(EventStream, OpensWithRetryAndTheCurrentGenerationThenFollowsEveryChange) {
  Scanned s;
  s.start();
  auto conn = s.connect();
  ASSERT_TRUE(conn->send(s.rawRequest("GET", "/api/events", {{"Accept-Encoding", "gzip"}})));
  auto head = conn->readUntil("\r\n\r\n");
  ASSERT_TRUE(head) << head.error();
  EXPECT_TRUE(head->starts_with("HTTP/1.1 200 OK\r\n")) << *head;
  EXPECT_NE(std::string::npos, head->find("Content-Type: text/event-stream\r\n")) << *head;
  EXPECT_NE(std::string::npos, head->find("Cache-Control: no-store\r\n")) << *head;
  EXPECT_EQ(std::string::npos, head->find("Content-Encoding")) << *head;
  EXPECT_EQ(std::string::npos, head->find("Content-Length")) << *head;

  auto retry = conn->readUntil("\n\n");
  ASSERT_TRUE(retry);
  EXPECT_EQ("retry: 2000\n\n", *retry);
  auto opening = conn->readUntil("\n\n");
  ASSERT_TRUE(opening);
  EXPECT_EQ("event: snapshot\ndata: {\"gen\":" + std::to_string(s.mon.Generation()) + "}\n\n",
            *opening);

  // A scan asked for by the page: started, merged, ended, each told.
  ASSERT_EQ(200, s.call("POST", "/api/scan", "{}").status);
  const std::uint64_t end = s.mon.Generation();
  std::uint64_t last = genOf(*opening);
  while (last < end) {
    auto ev = conn->readUntil("\n\n");
    ASSERT_TRUE(ev) << "no event up to generation " << end << ", last " << last;
    ASSERT_TRUE(ev->starts_with("event: snapshot\n")) << *ev;
    EXPECT_GT(genOf(*ev), last);
    last = genOf(*ev);
  }
  EXPECT_EQ(end, last);
  EXPECT_EQ(1u, s.api->events->open());

  // A stream that the client closes is dropped by the server.
  conn.reset();
  for (int i = 0; i < 500 && s.api->events->open() > 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(0u, s.api->events->open());
  EXPECT_TRUE(s.api->events->everOpened());
}

TEST(EventStream, QuietStreamsGetACommentLineAndAreNeverIdleClosed) {
  Scanned s;
  HttpServer::Limits limits;
  limits.streamComment = 100ms;
  limits.idleTimeout = 150ms;
  s.start(limits);
  auto conn = s.connect();
  ASSERT_TRUE(conn->send(s.rawRequest("GET", "/api/events")));
  ASSERT_TRUE(conn->readUntil("event: snapshot\n"));
  ASSERT_TRUE(conn->readUntil("\n\n"));
  // Well past the idle limit, several comments arrive and nothing else.
  for (int i = 0; i < 5; ++i) {
    auto line = conn->readUntil("\n\n", 2000);
    ASSERT_TRUE(line) << line.error();
    EXPECT_TRUE(line->starts_with(":")) << *line;
  }
  EXPECT_EQ(1u, s.api->events->open());
}

TEST(EventStream, AClientThatNeverReadsIsDroppedAndHoldsUpNoOne) {
  Scanned s;
  s.start();
  auto deaf = s.connect();
  ASSERT_TRUE(deaf->send(s.rawRequest("GET", "/api/events")));
  for (int i = 0; i < 500 && s.api->events->open() == 0; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(1u, s.api->events->open());
  // Far more than the socket buffers hold: the waiting events pile up until
  // the server gives the client up.
  const std::string big = ": " + std::string(256 * 1024, 'x') + "\n\n";
  for (int i = 0; i < 400 && s.api->events->open() > 0; ++i) {
    s.api->events->publish(big);
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(0u, s.api->events->open());
  EXPECT_EQ(200, s.call("GET", "/api/ports").status);
}

TEST(Limits, IdleAndSlowHeadsAreClosedAfterTheirTime) {
  TestServer s;
  HttpServer::Limits limits;
  limits.idleTimeout = 300ms;
  limits.headTimeout = 300ms;
  s.start(limits);
  auto idle = s.connect();
  ASSERT_EQ(200, s.callOn(*idle, "GET", "/api/ping").status);
  auto silent = s.connect();  // never sends a byte
  auto slowHead = s.connect();
  ASSERT_TRUE(slowHead->send("GET /api/ping HTTP/1.1\r\nHo"));
  for (auto* c : {idle.get(), silent.get(), slowHead.get()}) EXPECT_TRUE(c->closedByPeer(5000));
  EXPECT_EQ(200, s.call("GET", "/api/ping").status);
}

TEST(Limits, PastTheCapTheOldestIdleConnectionMakesRoomAndStreamsStay) {
  TestServer s;
  HttpServer::Limits limits;
  limits.maxConnections = 4;
  s.start(limits);
  auto stream = s.connect();
  ASSERT_TRUE(stream->send(s.rawRequest("GET", "/api/events")));
  ASSERT_TRUE(stream->readUntil("event: snapshot\n"));
  std::vector<std::unique_ptr<LoopbackClient>> idle;
  for (int i = 0; i < 3; ++i) {
    idle.push_back(s.connect());
    ASSERT_EQ(200, s.callOn(*idle.back(), "GET", "/api/ping").status);
    std::this_thread::sleep_for(20ms);  // a distinct idle age for each
  }
  // The cap is reached: a new connection closes the oldest idle one.
  auto fresh = s.connect();
  EXPECT_EQ(200, s.callOn(*fresh, "GET", "/api/ping").status);
  EXPECT_TRUE(idle[0]->closedByPeer(5000));
  EXPECT_FALSE(idle[1]->closedByPeer(100));
  EXPECT_FALSE(idle[2]->closedByPeer(100));
  EXPECT_EQ(1u, s.api->events->open());
  EXPECT_LE(s.server->connections(), 4u);
}

TEST(Limits, PastTheCapTheOldestWaitingConnectionGoesWhateverItWaitsFor) {
  TestServer s;
  HttpServer::Limits limits;
  limits.maxConnections = 3;
  s.start(limits);
  auto slowHead = s.connect();
  ASSERT_TRUE(slowHead->send("GET /api/ping HTTP/1.1\r\nHo"));
  std::this_thread::sleep_for(50ms);
  std::vector<std::unique_ptr<LoopbackClient>> idle;
  for (int i = 0; i < 2; ++i) {
    idle.push_back(s.connect());
    ASSERT_EQ(200, s.callOn(*idle.back(), "GET", "/api/ping").status);
    std::this_thread::sleep_for(20ms);
  }
  // The slow head has waited longest: it goes, not an idle connection.
  auto fresh = s.connect();
  EXPECT_EQ(200, s.callOn(*fresh, "GET", "/api/ping").status);
  EXPECT_TRUE(slowHead->closedByPeer(5000));
  EXPECT_FALSE(idle[0]->closedByPeer(100));
  EXPECT_FALSE(idle[1]->closedByPeer(100));
}

#ifndef _WIN32
std::size_t threadCount() {
  std::size_t n = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}
#endif

TEST(Limits, TwoThousandIdleConnectionsLeaveThePageServedWithinThePools) {
  // Both ends live in this process: room for 4,000 descriptors.
  testing::roomForDescriptors(8192);
#ifndef _WIN32
  std::size_t before = threadCount();
#endif
  Scanned s;
  s.start();
  std::vector<std::unique_ptr<LoopbackClient>> idle;
  for (int i = 0; i < 2000; ++i) {
    auto c = LoopbackClient::connect(s.port());
    ASSERT_TRUE(c) << "connection " << i << ": " << c.error();
    idle.push_back(std::move(*c));
  }
  Response r = s.call("GET", "/api/ports");
  EXPECT_EQ(200, r.status);
  EXPECT_EQ(dumpJson(toJson(s.mon.Snapshot())) + "\n", r.body);
  EXPECT_LE(s.server->connections(), 256u);
#ifndef _WIN32
  // The I/O threads (the serving thread among them) and the workers.
  std::printf("2,000 idle connections: %zu threads beside the %zu before, %zu connections kept\n",
              threadCount(), before, s.server->connections());
  const HttpServer::Limits pools;
  EXPECT_LE(threadCount(),
            before + static_cast<std::size_t>(pools.ioThreads + pools.workerThreads));
#endif
}

TEST(Workers, ARemoteScanInFlightHoldsUpNoPoll) {
  Scanned s;
  std::promise<void> entered, release;
  auto released = release.get_future().share();
  s.api->resolve =
      [&, released](const std::string&) -> std::expected<std::vector<Endpoint>, std::string> {
    entered.set_value();
    released.wait();
    return std::unexpected(std::string("not found"));
  };
  s.start();
  auto lan = std::async(std::launch::async, [&] {
    return s.call("POST", "/api/lan", R"({"host":"far.test","ports":"80"})");
  });
  entered.get_future().wait();
  // A held scan of this computer as well, asked for by "Scan now".
  s.discovery->hold = true;
  auto scan = std::async(std::launch::async, [&] { return s.call("POST", "/api/scan", "{}"); });
  s.discovery->waitInside();
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(200, s.call("GET", "/api/ports").status);
    EXPECT_EQ(200, s.call("GET", "/api/ping").status);
    EXPECT_EQ(200, s.call("GET", "/").status);
  }
  EXPECT_TRUE(Json::parse(s.call("GET", "/api/ports").body)["scanning"].get<bool>());
  release.set_value();
  s.discovery->release();
  EXPECT_EQ(400, lan.get().status);
  EXPECT_EQ(200, scan.get().status);
}

// The rows are encoded and compressed once per change of the rows, and a
// change of the scan state alone (the scanning flag) is joined to them; a
// client reads the bytes the plain encoder writes for the snapshot of the
// reply's generation either way, compressed or not.
TEST(Snapshot, EveryGenerationReadsAsThePlainEncoderWritesIt) {
  Scanned s;
  s.start();
  auto sameAsEncoder = [&](const char* when) {
    std::uint64_t gen = 0;
    const std::string want = encodeSnapshot(s.mon.Snapshot(gen)) + "\n";
    Response plain = s.call("GET", "/api/ports");
    Response zipped = s.call("GET", "/api/ports", {}, {{"Accept-Encoding", "gzip"}});
    EXPECT_EQ(etagOf(gen), headerOf(plain, "ETag")) << when;
    EXPECT_EQ(want, plain.body) << when;
    EXPECT_EQ(etagOf(gen), headerOf(zipped, "ETag")) << when;
    EXPECT_EQ("gzip", headerOf(zipped, "Content-Encoding")) << when;
    EXPECT_EQ(want, gunzip(zipped.body)) << when;
  };
  sameAsEncoder("after a cycle");
  // The next cycle finds one more listener; it is held inside discovery,
  // where only the scanning flag has changed.
  s.discovery->listeners.push_back({"TCP", "127.0.0.1", 8080, 12, "app <&> \"x\".exe", ""});
  s.discovery->hold = true;
  std::thread cycle([&] { s.mon.Scan(); });
  s.discovery->waitInside();
  ASSERT_TRUE(s.mon.Snapshot().Scanning);
  sameAsEncoder("while scanning");
  // The merge changes the rows and the events, and the end the state.
  s.discovery->release();
  cycle.join();
  ASSERT_EQ(3u, s.mon.Snapshot().Rows.size());
  sameAsEncoder("after the merge");
}

}  // namespace
}  // namespace kelvorn
