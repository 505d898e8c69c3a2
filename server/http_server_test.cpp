#include <gtest/gtest.h>

#include "server/api/reply.h"
#include "tests/support/test_server.h"

namespace kelvorn {
namespace {

using testing::headerOf;
using testing::TestServer;

// The kind of a refusal decides what a start does next: a port in use may
// be the user's own copy, anything else is not.
TEST(HttpServer, ListenRefusesABoundPortAndBadAddressesAndSaysWhichIsWhich) {
  auto first = HttpServer::listen("127.0.0.1:0");
  ASSERT_TRUE(first);
  EXPECT_GT((*first)->port(), 0);
  const std::string taken = "127.0.0.1:" + std::to_string((*first)->port());
  struct {
    std::string addr;
    ListenError::Kind want;
  } cases[] = {
      {taken, ListenError::Kind::InUse},         {"127.0.0.1", ListenError::Kind::Other},
      {"127.0.0.1:x", ListenError::Kind::Other}, {"127.0.0.1:70000", ListenError::Kind::Other},
      {"nohost:1", ListenError::Kind::Other},
  };
  for (const auto& c : cases) {
    auto again = HttpServer::listen(c.addr);
    ASSERT_FALSE(again) << c.addr;
    EXPECT_EQ(again.error().kind, c.want) << c.addr << ": " << again.error().message;
    EXPECT_TRUE(again.error().message.starts_with("listen tcp " + c.addr + ": ")) << c.addr;
  }
}

TEST(HttpServer, KeepAliveServesManyRequestsOnOneConnection) {
  TestServer s;
  s.start();
  auto conn = s.connect();
  for (int i = 0; i < 3; ++i) {
    auto r = conn->request("GET", "/api/ping", s.pageHeaders());
    ASSERT_TRUE(r);
    EXPECT_EQ(200, r->status);
  }
  // Two requests written at once are answered in order.
  std::string two = "GET /api/ping HTTP/1.1\r\n" + s.pageHead() + "\r\n\r\nGET /nope HTTP/1.1\r\n" +
                    s.pageHead() + "\r\n\r\n";
  ASSERT_TRUE(conn->send(two));
  EXPECT_EQ(200, conn->receive()->status);
  EXPECT_EQ(404, conn->receive()->status);
  EXPECT_FALSE(conn->closedByPeer(200));
}

TEST(HttpServer, ClosesWhenTheClientAsks) {
  TestServer s;
  s.start();
  struct {
    std::string raw;
    int version;
  } cases[] = {
      {"GET /api/ping HTTP/1.0\r\n" + s.pageHead() + "\r\n\r\n", 10},
      {"GET /api/ping HTTP/1.1\r\n" + s.pageHead() + "\r\nConnection: close\r\n\r\n", 11},
  };
  for (const auto& c : cases) {
    auto conn = s.connect();
    ASSERT_TRUE(conn->send(c.raw));
    auto r = conn->receive();
    ASSERT_TRUE(r) << c.raw;
    EXPECT_EQ(200, r->status);
    EXPECT_EQ(c.version, r->version);
    EXPECT_TRUE(conn->closedByPeer()) << c.raw;
  }
  // HTTP/1.0 with keep-alive asked for stays open.
  auto conn = s.connect();
  ASSERT_TRUE(conn->send("GET /api/ping HTTP/1.0\r\n" + s.pageHead() +
                         "\r\nConnection: keep-alive\r\n\r\n"));
  EXPECT_EQ(200, conn->receive()->status);
  EXPECT_FALSE(conn->closedByPeer(200));
}

TEST(HttpServer, HeadCarriesTheLengthButNoBody) {
  TestServer s;
  s.start();
  auto conn = s.connect();
  auto head = conn->request("HEAD", "/api/ping", s.pageHeaders());
  ASSERT_TRUE(head);
  EXPECT_EQ("", head->body);
  EXPECT_EQ("35", headerOf(*head, "Content-Length"));
  auto get = conn->request("GET", "/api/ping", s.pageHeaders());
  ASSERT_TRUE(get) << "the HEAD reply left no stray bytes";
  EXPECT_EQ("{\"browserPid\":0,\"version\":\"" KELVORN_VERSION "\"}\n", get->body);
}

TEST(HttpServer, BodyLimitFailsOnlyWhenTheValueRunsPastIt) {
  TestServer s;
  s.start();
  const std::string pad(kRequestBodyLimit, ' ');
  struct {
    const char* name;
    std::string body;
    int status;
    const char* error;
  } cases[] = {
      {"exactly the limit", R"({"theme":"a"})" + std::string(kRequestBodyLimit - 13, ' '), 200, ""},
      {"ends early, 1 MiB + 1", R"({"theme":"a"})" + std::string(kRequestBodyLimit - 12, ' '), 200, ""},
      {"ends early, far beyond", R"({"theme":"a"})" + pad + pad, 200, ""},
      {"ends late, 1 MiB + 1", R"({"theme":")" + std::string(kRequestBodyLimit - 9, 'x') + R"("})", 400,
       "http: request body too large"},
      {"only blanks beyond", pad + " ", 400, "http: request body too large"},
  };
  for (const auto& c : cases) {
    auto conn = s.connect();
    auto r = conn->request("POST", "/api/settings", s.pageHeaders(), c.body);
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(c.status, r->status) << c.name;
    if (c.status == 400) {
      EXPECT_EQ("{\"error\":\"" + std::string(c.error) + "\"}\n", r->body) << c.name;
    }
    // The rest of the body was read, so the connection is still usable.
    auto next = conn->request("GET", "/api/ping", s.pageHeaders());
    ASSERT_TRUE(next) << c.name;
    EXPECT_EQ(200, next->status) << c.name;
  }
}

TEST(HttpServer, ChunkedBodiesAndExpectContinue) {
  TestServer s;
  s.start();
  auto conn = s.connect();
  ASSERT_TRUE(
      conn->send("POST /api/settings HTTP/1.1\r\n" + s.pageHead() +
                 "\r\nTransfer-Encoding: "
                 "chunked\r\n\r\n6\r\n{\"them\r\n9\r\ne\":\"blue\"\r\n1\r\n}\r\n0\r\n\r\n"));
  auto r = conn->receive();
  ASSERT_TRUE(r);
  EXPECT_EQ(200, r->status) << r->body;
  EXPECT_EQ("blue", s.settings.get().Theme);

  std::string body = R"({"theme":"green"})";
  ASSERT_TRUE(conn->send(
      "POST /api/settings HTTP/1.1\r\n" + s.pageHead() +
      "\r\nExpect: 100-continue\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n"));
  auto interim = conn->receive();
  ASSERT_TRUE(interim);
  EXPECT_EQ(100, interim->status);
  ASSERT_TRUE(conn->send(body));
  auto done = conn->receive();
  ASSERT_TRUE(done);
  EXPECT_EQ(200, done->status);
  EXPECT_EQ("green", s.settings.get().Theme);
}

TEST(HttpServer, MalformedRequestsGet400AndClose) {
  TestServer s;
  s.start();
  for (std::string raw :
       {std::string("NOT HTTP\r\n\r\n"), "GET /api/%zz HTTP/1.1\r\n" + s.pageHead() + "\r\n\r\n",
        "GET /api/ping HTTP/1.1\r\n" + s.pageHead() + "\r\n" + s.pageHead() + "\r\n\r\n",
        "GET /api/ping HTTP/1.1\r\n" + s.pageHead() + "\r\nX: " + std::string(100000, 'a') +
            "\r\n\r\n"}) {
    auto conn = s.connect();
    ASSERT_TRUE(conn->send(raw));
    auto r = conn->receive();
    ASSERT_TRUE(r) << raw.substr(0, 60);
    EXPECT_EQ(400, r->status) << raw.substr(0, 60);
    EXPECT_TRUE(conn->closedByPeer()) << raw.substr(0, 60);
  }
  EXPECT_EQ(200, s.call("GET", "/api/ping").status);
}

TEST(HttpServer, AStalledClientHoldsUpNoOne) {
  TestServer s;
  s.start();
  auto stalled = s.connect();
  ASSERT_TRUE(stalled->send("POST /api/settings HTTP/1.1\r\n" + s.pageHead() +
                            "\r\nContent-Length: 100\r\n\r\n{\"th"));
  auto halfHeader = s.connect();
  ASSERT_TRUE(halfHeader->send("GET /api/ping HTTP/1.1\r\nHo"));
  EXPECT_EQ(200, s.call("GET", "/api/ping").status);
  EXPECT_EQ(200, s.call("GET", "/api/settings").status);
}

TEST(HttpServer, StopEndsServingWithConnectionsOpen) {
  TestServer s;
  s.start();
  auto idle = s.connect();
  ASSERT_TRUE(idle->request("GET", "/api/ping", s.pageHeaders()));
  s.server->stop();
  s.thread.join();
  EXPECT_TRUE(idle->closedByPeer());
}

}  // namespace
}  // namespace kelvorn
