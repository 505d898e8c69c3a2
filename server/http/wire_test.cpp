#include "server/http/wire.h"

#include <gtest/gtest.h>

namespace kelvorn {
namespace {

TEST(Wire, TargetsSplitIntoHostPathAndQuery) {
  struct {
    const char* target;
    const char* want;  // authority|path|query, or "bad"
  } cases[] = {
      {"/", "|/|"},
      {"/a%20b?x=1&k=2#frag", "|/a b|x=1&k=2"},
      {"/a%2Fb", "|/a/b|"},
      {"/p?q#f?g", "|/p|q"},
      {"http://127.0.0.1:47290/api/ping?k=1", "127.0.0.1:47290|/api/ping|k=1"},
      {"HTTPS://Host", "Host|/|"},
      {"http://", "|http://|"},
      {"/%zz", "bad"},
      {"/%4", "bad"},
      {"/ok?%zz", "|/ok|%zz"},  // the query stays raw
  };
  for (const auto& c : cases) {
    auto t = splitTarget(c.target);
    std::string got = t ? t->authority + "|" + t->path + "|" + t->query : "bad";
    EXPECT_EQ(c.want, got) << c.target;
  }
}

TEST(Wire, ReplyHeadsSayLengthAndConnectionAsTheExchangeNeeds) {
  Response res;
  res.set("Content-Type", "text/plain");
  Response notModified;
  notModified.status = 304;
  struct {
    const char* what;
    int version;
    const Response* res;
    bool keepAlive, stream;
    const char* want;
  } cases[] = {
      {"1.1 kept open", 11, &res, true, false,
       "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n\r\n"},
      {"1.1 closing", 11, &res, false, false,
       "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\nConnection: "
       "close\r\n\r\n"},
      {"1.0 kept open", 10, &res, true, false,
       "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\nConnection: "
       "keep-alive\r\n\r\n"},
      {"1.0 closing", 10, &res, false, false,
       "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n\r\n"},
      {"stream", 11, &res, true, true,
       "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n"},
      {"304 has no body", 11, &notModified, true, false, "HTTP/1.1 304 Not Modified\r\n\r\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.want, replyHead(c.version, *c.res, c.keepAlive, c.stream, 5)) << c.what;
}

TEST(Wire, TheTransportsOwnRepliesCarryTheHeadersOfEveryReply) {
  const Headers every{{"X-Frame-Options", "DENY"}};
  EXPECT_EQ(
      "HTTP/1.1 400 Bad Request\r\nX-Frame-Options: DENY\r\nContent-Type: text/plain; "
      "charset=utf-8\r\nContent-Length: 38\r\nConnection: close\r\n\r\n400 Bad Request: too "
      "many Host headers",
      malformedReply("too many Host headers", every));
  EXPECT_EQ("HTTP/1.1 100 Continue\r\nX-Frame-Options: DENY\r\n\r\n", continueReply(every));
  Response err = internalErrorReply(every);
  EXPECT_EQ("HTTP/1.1 500 Internal Server Error\r\nX-Frame-Options: DENY\r\nContent-Type: "
            "text/plain; charset=utf-8\r\nX-Content-Type-Options: nosniff\r\nContent-Length: "
            "15\r\nConnection: close\r\n\r\n",
            replyHead(11, err, false, false, err.body.size()));
  EXPECT_EQ("internal error\n", err.body);
}

}  // namespace
}  // namespace kelvorn
