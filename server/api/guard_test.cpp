// Callers without this launch's key, over real HTTP: every endpoint refuses
// them before acting, and refuses bodies that are not JSON where it acts on
// one.
#include <cstdio>
#include <filesystem>

#include <gtest/gtest.h>

#include "core/text.h"
#include "desktop/launch.h"
#include "desktop/process.h"
#include "server/api/guard.h"
#include "server/api/site.h"
#include "tests/support/desktop_support.h"
#include "tests/support/test_server.h"
#include "tests/support/victim.h"

namespace kelvorn {
namespace {

namespace fs = std::filesystem;
using testing::headerOf;
using testing::Headers;
using testing::kTestKey;
using testing::TestServer;

using testing::Victim;

TEST(HostileClients, NothingHappensWithoutTheKey) {
  Victim victim;
  ASSERT_TRUE(victim.child);
  ASSERT_TRUE(victim.running());
  TestServer s;
  s.discovery->listeners = {victim.row()};
  s.mon.Scan();
  s.start();
  const fs::path exports = s.home.path / "Documents" / "Kelvorn" / "Exports";
  const fs::path settingsFile = s.data.path / "settings.json";
  const std::string kill = "{\"do\":\"kill\",\"pid\":" + std::to_string(victim.pid()) + "}";

  struct {
    const char* method;
    const char* path;
    std::string body;
    bool typed;  // the body's media type is checked
  } endpoints[] = {
      {"GET", "/api/ping", "", false},
      {"GET", "/api/info", "", false},
      {"GET", "/api/settings", "", false},
      {"POST", "/api/settings", R"({"theme":"light","refreshSec":30})", true},
      {"GET", "/api/ports", "", false},
      {"POST", "/api/scan", "{}", false},
      {"POST", "/api/lan", R"({"host":"127.0.0.1","ports":"1"})", true},
      {"GET", "/api/export", "", false},
      {"GET", "/api/why?port=1&proto=tcp", "", false},
      {"GET", "/api/connections?port=1", "", false},
      {"POST", "/api/action", kill, true},
  };
  int scans = s.discovery->callCount();
  auto untouched = [&](const std::string& label) {
    EXPECT_EQ(0, s.lastPing.load()) << label;
    EXPECT_FALSE(fs::exists(settingsFile)) << label;
    EXPECT_EQ("light" != s.settings.get().Theme, true) << label;
    EXPECT_EQ("", s.settings.get().LastLANHost) << label;
    EXPECT_EQ(scans, s.discovery->callCount()) << label;
    EXPECT_TRUE(!fs::exists(exports) || fs::is_empty(exports)) << label;
    EXPECT_TRUE(victim.running()) << label;
  };
  std::printf("%-22s %8s %8s %11s %8s\n", "endpoint", "no key", "wrong", "text/plain", "key");
  for (const auto& e : endpoints) {
    std::string label = std::string(e.method) + " " + e.path;
    s.lastPing.store(0);
    auto send = [&](Headers h, const char* type) {
      h.emplace_back("Host", s.host());
      h.emplace_back("Content-Type", type);
      return s.connect()->request(e.method, e.path, h, e.body).value_or(Response{0});
    };
    Response none = send({}, "application/json");
    EXPECT_EQ(403, none.status) << label;
    EXPECT_EQ("forbidden\n", none.body) << label;
    Response wrong = send({{"X-Kelvorn-Key", std::string(64, '0')}}, "application/json");
    EXPECT_EQ(403, wrong.status) << label;
    untouched(label);
    int plainStatus = 0;
    if (e.typed) {
      Response plain = send({{"X-Kelvorn-Key", kTestKey}}, "text/plain");
      plainStatus = plain.status;
      EXPECT_EQ(415, plain.status) << label;
      EXPECT_EQ("unsupported content type\n", plain.body) << label;
      untouched(label);
    }
    Response right = send({{"X-Kelvorn-Key", kTestKey}}, "application/json");
    EXPECT_EQ(200, right.status) << label << " " << right.body;
    std::printf("%-22s %8d %8d %11s %8d\n", label.c_str(), none.status, wrong.status,
                e.typed ? std::to_string(plainStatus).c_str() : "-", right.status);
    // Undo what the keyed request did, so the next row starts clean.
    if (std::string(e.path) == "/api/settings" && std::string(e.method) == "POST") {
      EXPECT_EQ("light", s.settings.get().Theme);
      (void)s.settings.replace(Settings{});
      fs::remove(settingsFile);
    }
    if (std::string(e.path) == "/api/lan") {
      EXPECT_EQ("127.0.0.1", s.settings.get().LastLANHost);
      (void)s.settings.replace(Settings{});
      fs::remove(settingsFile);
    }
    scans = s.discovery->callCount();
    if (std::string(e.path) == "/api/export") {
      EXPECT_FALSE(fs::is_empty(exports));
      fs::remove_all(exports);
    }
  }
  // The keyed kill ended the process and asked the scan loop for a rescan.
  EXPECT_GE(victim.child->wait(), 0);
  EXPECT_TRUE(s.schedule.rescanOwed());
}

TEST(HostileClients, OnlyTheWholeKeyInItsHeaderCounts) {
  TestServer s;
  s.start();
  std::string upper = kTestKey;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct {
    const char* what;
    std::string target;
    Headers headers;
    int want;
  } cases[] = {
      {"header", "/api/ping", {{"X-Kelvorn-Key", kTestKey}}, 200},
      {"header name in other case", "/api/ping", {{"x-kelvorn-key", kTestKey}}, 200},
      {"empty header", "/api/ping", {{"X-Kelvorn-Key", ""}}, 403},
      {"upper-case digits", "/api/ping", {{"X-Kelvorn-Key", upper}}, 403},
      {"one digit short", "/api/ping", {{"X-Kelvorn-Key", kTestKey.substr(1)}}, 403},
      {"one digit more", "/api/ping", {{"X-Kelvorn-Key", kTestKey + "0"}}, 403},
      {"in the query of another route", "/api/ping?k=" + kTestKey, {}, 403},
      {"as a cookie", "/api/ping", {{"Cookie", "k=" + kTestKey}}, 403},
      {"escaped path still an API path", "/api/%70ing", {}, 403},
      {"static files need none", "/", {}, 200},
      {"unknown API path", "/api/nope", {}, 403},
      {"unknown API path, keyed", "/api/nope", {{"X-Kelvorn-Key", kTestKey}}, 404},
  };
  for (auto& c : cases) {
    c.headers.emplace_back("Host", s.host());
    auto r = s.connect()->request("GET", c.target, c.headers);
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ(c.want, r->status) << c.what;
    if (c.want == 403) {
      EXPECT_EQ("forbidden\n", r->body) << c.what;
      EXPECT_EQ("<absent>", headerOf(*r, "Cache-Control")) << c.what;
    }
  }
}

TEST(HostileClients, TheEventStreamMayCarryItsKeyInTheQuery) {
  TestServer s;
  Site site = buildSite(*s.api);
  struct {
    std::string path, query;
    int want;
  } cases[] = {
      {"/api/events", "k=" + kTestKey, 200},
      {"/api/events", "x=1&k=" + kTestKey, 200}, {"/api/events", "k=" + std::string(64, '0'), 403},
      {"/api/events", "kk=" + kTestKey, 403},    {"/api/events", "", 403},
      {"/api/ping", "k=" + kTestKey, 403},
  };
  for (const auto& c : cases) {
    Request req;
    req.method = "GET";
    req.path = c.path;
    req.query = c.query;
    req.headers = {{"Host", s.host()}};
    // As the transport asks: the head first, the handler only once admitted.
    const Route& route = site.route(req);
    Response res;
    if (route.admits(req, res)) route.handler(req, res);
    EXPECT_EQ(c.want, res.status) << c.path << "?" << c.query;
  }
  EXPECT_EQ(kTestKey, queryValue("a=1&k=" + kTestKey + "&k=2", "k"));
  EXPECT_EQ("", queryValue("ak=1", "k"));
  EXPECT_EQ("", queryValue("k", "k"));
}

TEST(HostileClients, OnlyJsonBodiesAreActedOn) {
  TestServer s;
  s.start();
  struct {
    const char* type;  // nullptr: no Content-Type at all
    int want;
  } cases[] = {
      {"application/json", 200},
      {"Application/JSON; charset=utf-8", 200},
      {"application/json ;charset=utf-8", 200},
      {nullptr, 415},
      {"", 415},
      {"text/plain", 415},
      {"text/plain; charset=application/json", 415},
      {"application/x-www-form-urlencoded", 415},
      {"multipart/form-data; boundary=x", 415},
      {"application/jsonp", 415},
      {"application/json-seq", 415},
  };
  for (const auto& c : cases) {
    for (const char* path : {"/api/settings", "/api/lan", "/api/action"}) {
      Headers h{{"Host", s.host()}, {"X-Kelvorn-Key", kTestKey}};
      if (c.type) h.emplace_back("Content-Type", c.type);
      // Bodies that fail only after the type check, so 200 is never needed
      // from the slower routes.
      std::string body = std::string(path) == "/api/settings" ? "{}" : "{\"host\":\"\"}";
      auto r = s.connect()->request("POST", path, h, body);
      ASSERT_TRUE(r);
      int want = c.want == 415 ? 415 : (std::string(path) == "/api/settings" ? 200 : 400);
      EXPECT_EQ(want, r->status) << path << " " << (c.type ? c.type : "(none)");
    }
  }
  // The routes that read no body need no type.
  for (const char* path : {"/api/ping", "/api/scan", "/api/export"}) {
    auto r = s.connect()->request("POST", path, {{"Host", s.host()}, {"X-Kelvorn-Key", kTestKey}});
    ASSERT_TRUE(r);
    EXPECT_EQ(200, r->status) << path;
  }
  // The method is checked before the type.
  EXPECT_EQ(405, s.call("GET", "/api/action", "", {{"Content-Type", "text/plain"}}).status);
}

TEST(PageHeaders, EveryReplyCarriesThem) {
  TestServer s;
  s.start();
  const Headers keyed{{"X-Kelvorn-Key", kTestKey}};
  struct {
    const char* method;
    const char* path;
    Headers headers;
    int status;
  } cases[] = {
      {"GET", "/", {}, 200},
      {"GET", "/app.js", {}, 200},
      {"GET", "/nope.js", {}, 404},
      {"GET", "/api/ping", keyed, 200},
      {"GET", "/api/ping", {}, 403},
      {"GET", "/api/ping", {{"Host", "evil.example"}}, 403},
      {"GET", "/api/scan", keyed, 405},
      {"POST", "/api/settings", {{"X-Kelvorn-Key", kTestKey}, {"Content-Type", "text/plain"}}, 415},
      {"POST",
       "/api/action",
       {{"X-Kelvorn-Key", kTestKey}, {"Content-Type", "application/json"}},
       400},
  };
  for (auto& c : cases) {
    bool hasHost = false;
    for (auto& [k, v] : c.headers) hasHost = hasHost || k == "Host";
    if (!hasHost) c.headers.emplace_back("Host", s.host());
    auto r = s.connect()->request(c.method, c.path, c.headers);
    ASSERT_TRUE(r) << c.path;
    std::string label = std::string(c.method) + " " + c.path;
    EXPECT_EQ(c.status, r->status) << label;
    EXPECT_EQ(
        "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
        "script-src 'self'; connect-src 'self'; frame-ancestors 'none'; base-uri 'none'; "
        "form-action 'none'",
        headerOf(*r, "Content-Security-Policy"))
        << label;
    EXPECT_EQ("nosniff", headerOf(*r, "X-Content-Type-Options")) << label;
    EXPECT_EQ("no-referrer", headerOf(*r, "Referrer-Policy")) << label;
    EXPECT_EQ("DENY", headerOf(*r, "X-Frame-Options")) << label;
    int count = 0;
    for (const auto& [k, v] : r->headers) count += asciiLower(k) == "x-content-type-options";
    EXPECT_EQ(1, count) << label << ": one nosniff header, not two";
  }
  // The replies the transport writes itself: a request it cannot read, and
  // the interim reply that asks for a body.
  const std::string policy = "\r\nContent-Security-Policy: default-src 'self'; ";
  auto bad = s.connect();
  ASSERT_TRUE(bad->send("GET /%zz HTTP/1.1\r\nHost: " + s.host() + "\r\n\r\n"));
  auto refused = bad->readUntil("invalid URL escape");
  ASSERT_TRUE(refused) << refused.error();
  EXPECT_NE(std::string::npos, refused->find(policy)) << *refused;
  EXPECT_NE(std::string::npos, refused->find("\r\nX-Frame-Options: DENY\r\n")) << *refused;
  auto asks = s.connect();
  ASSERT_TRUE(asks->send("POST /api/settings HTTP/1.1\r\n" + s.pageHead() +
                         "\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n"));
  auto interim = asks->readUntil("\r\n\r\n");
  ASSERT_TRUE(interim) << interim.error();
  EXPECT_TRUE(interim->starts_with("HTTP/1.1 100 Continue" + policy)) << *interim;
  EXPECT_NE(std::string::npos, interim->find("\r\nReferrer-Policy: no-referrer\r\n"))
      << *interim;
}

}  // namespace
}  // namespace kelvorn
