#include <future>

#include <gtest/gtest.h>

#include "desktop/process.h"
#include "report/scan_json.h"
#include "server/api/site.h"
#include "server/http/http_server.h"
#include "tests/support/test_server.h"
#include "tests/support/victim.h"

namespace kelvorn {
namespace {

using testing::headerOf;
using testing::Headers;
using testing::TestServer;

TEST(Guard, HostAndOriginChecks) {
  TestServer s;
  s.start();
  const std::string port = std::to_string(s.port());
  const std::string ip = "127.0.0.1:" + port, name = "localhost:" + port;
  const std::string none = "-";  // header absent
  struct {
    std::string method;
    std::string host;
    std::string origin;
    int want;
  } cases[] = {
      {"GET", ip, none, 200},
      {"GET", name, none, 200},
      {"GET", "LOCALHOST:" + port, none, 403},
      {"GET", "127.0.0.1", none, 403},
      {"GET", "localhost", none, 403},
      {"GET", "[::1]:" + port, none, 403},
      {"GET", "127.0.0.2:" + port, none, 403},
      {"GET", "127.0.0.1:" + port + "0", none, 403},
      {"GET", none, none, 403},
      {"GET", ip, "http://evil.example", 200},
      {"POST", name, "http://" + name, 200},
      {"POST", name, "http://" + ip, 403},
      {"POST", ip, "http://" + ip, 200},
      {"POST", ip, none, 200},
      {"POST", ip, "", 200},
      {"POST", ip, "null", 403},
      {"HEAD", ip, "http://evil.example", 403},
      {"HEAD", ip, none, 200},
      {"OPTIONS", ip, "http://evil.example", 403},
      {"post", ip, "http://evil.example", 403},
      {"post", ip, none, 200},
      {"get", ip, "http://evil.example", 403},
      {"PUT", ip, "https://" + ip, 403},
  };
  for (const auto& c : cases) {
    Headers h{{"X-Kelvorn-Key", testing::kTestKey}};
    if (c.host != none) h.emplace_back("Host", c.host);
    if (c.origin != none) h.emplace_back("Origin", c.origin);
    std::string label = c.method + " Host=" + c.host + " Origin=" + c.origin;
    auto conn = s.connect();
    auto r = conn->request(c.method, "/api/ping", h);
    ASSERT_TRUE(r) << label;
    EXPECT_EQ(c.want, r->status) << label;
    if (c.want == 403) {
      if (c.method != "HEAD") {
        EXPECT_EQ("forbidden\n", r->body) << label;
      }
      EXPECT_EQ("text/plain; charset=utf-8", headerOf(*r, "Content-Type")) << label;
      EXPECT_EQ("nosniff", headerOf(*r, "X-Content-Type-Options")) << label;
      EXPECT_EQ("<absent>", headerOf(*r, "Cache-Control")) << label;
    } else {
      EXPECT_EQ("no-store", headerOf(*r, "Cache-Control")) << label;
    }
  }
}

TEST(Guard, Http10WithoutHostIsRefused) {
  TestServer s;
  s.start();
  const std::string key = "X-Kelvorn-Key: " + testing::kTestKey + "\r\n";
  struct {
    std::string raw;
    int want;
  } cases[] = {
      {"GET /api/ping HTTP/1.0\r\n" + key + "\r\n", 403},
      {"GET /api/ping HTTP/1.0\r\nHost: " + s.host() + "\r\n" + key + "\r\n", 200},
      {"GET http://" + s.host() + "/api/ping HTTP/1.1\r\nHost: evil.example\r\n" + key + "\r\n",
       200},
      {"GET http://evil.example/api/ping HTTP/1.1\r\nHost: " + s.host() + "\r\n" + key + "\r\n",
       403},
  };
  for (const auto& c : cases) {
    auto conn = s.connect();
    ASSERT_TRUE(conn->send(c.raw));
    auto r = conn->receive();
    ASSERT_TRUE(r) << c.raw;
    EXPECT_EQ(c.want, r->status) << c.raw;
  }
}

TEST(Routes, ExactPathsAndMethodRules) {
  TestServer s;
  s.start();
  struct {
    const char* method;
    const char* path;
    const char* body;
    int status;
    const char* replyBody;  // nullptr: not checked
  } cases[] = {
      {"GET", "/api/ping", "", 200, "{\"browserPid\":0,\"version\":\"" KELVORN_VERSION "\"}\n"},
      {"POST", "/api/ping", "{}", 200,
       "{\"browserPid\":0,\"version\":\"" KELVORN_VERSION "\"}\n"},
      {"GET", "/api/ping/", "", 404, "404 page not found\n"},
      {"GET", "/api/pings", "", 404, nullptr},
      {"GET", "/API/ping", "", 404, nullptr},
      {"GET", "/api/ping?x=1", "", 200, nullptr},
      {"GET", "/api/%70ing", "", 200, nullptr},
      {"GET", "/api/action", "", 405, "POST\n"},
      {"post", "/api/action", "{\"do\":\"exports\"}", 405, "POST\n"},
      {"POST", "/api/action", "", 400, "{\"error\":\"EOF\"}\n"},
      {"POST", "/api/action", "{\"DO\":\"Kill\"}", 400, "{\"error\":\"unknown action\"}\n"},
      {"POST", "/api/action", "{\"do\":\"kill\",\"pid\":4}", 400,
       "{\"error\":\"that is a Windows system process and can't be ended here\"}\n"},
      {"POST", "/api/action", "{\"pid\":\"4\"}", 400, nullptr},
      {"GET", "/api/scan", "", 405, "POST\n"},
      {"PUT", "/api/scan", "", 405, "POST\n"},
      {"GET", "/api/why", "", 400, "{\"error\":\"missing port\"}\n"},
      {"GET", "/api/why?proto=tcp", "", 400, "{\"error\":\"missing port\"}\n"},
      {"GET", "/api/why?port=0", "", 400, "{\"error\":\"bad port: use 1 to 65535\"}\n"},
      {"GET", "/api/why?port=65536", "", 400, "{\"error\":\"bad port: use 1 to 65535\"}\n"},
      {"GET", "/api/why?port=8x", "", 400, "{\"error\":\"bad port: use 1 to 65535\"}\n"},
      {"GET", "/api/why?port=80&proto=sctp", "", 400,
       "{\"error\":\"bad proto: use tcp or udp\"}\n"},
      {"GET", "/api/connections", "", 400, "{\"error\":\"missing port\"}\n"},
      {"GET", "/api/connections?port=70000", "", 400,
       "{\"error\":\"bad port: use 1 to 65535\"}\n"},
      {"GET", "/api/connections?port=80&proto=icmp", "", 400,
       "{\"error\":\"bad proto: use tcp or udp\"}\n"},
      {"GET", "/api/connections?port=80&proto=UDP", "", 200,
       "{\"connections\":[],\"port\":80,\"proto\":\"UDP\"}\n"},
      {"GET", "/nope.js", "", 404, "404 page not found\n"},
      {"GET", "/api", "", 404, nullptr},
  };
  for (const auto& c : cases) {
    Response r = s.call(c.method, c.path, c.body);
    std::string label = std::string(c.method) + " " + c.path + " " + c.body;
    EXPECT_EQ(c.status, r.status) << label;
    if (c.replyBody) {
      EXPECT_EQ(c.replyBody, r.body) << label;
    }
    EXPECT_EQ("no-store", headerOf(r, "Cache-Control")) << label;
    if (c.status == 405 || c.status == 404) {
      EXPECT_EQ("text/plain; charset=utf-8", headerOf(r, "Content-Type")) << label;
      EXPECT_EQ("nosniff", headerOf(r, "X-Content-Type-Options")) << label;
    } else {
      EXPECT_EQ("application/json", headerOf(r, "Content-Type")) << label;
    }
  }
  EXPECT_EQ(0, s.discovery->callCount()) << "a refused /api/scan never scans";
}

TEST(Endpoints, PingStampsTheLastPingForAnyMethod) {
  TestServer s;
  s.start();
  for (const char* method : {"GET", "POST", "HEAD", "DELETE"}) {
    s.lastPing.store(0);
    Response r = s.call(method, "/api/ping");
    EXPECT_EQ(200, r.status) << method;
    EXPECT_GT(s.lastPing.load(), 1700000000) << method;
  }
  s.lastPing.store(0);
  s.call("GET", "/api/ports");
  s.call("GET", "/api/info");
  EXPECT_EQ(0, s.lastPing.load()) << "only /api/ping stamps";
}

TEST(Endpoints, InfoNamesTheExportFolderAndCreatesIt) {
  TestServer s;
  s.start();
  Response r = s.call("GET", "/api/info");
  ASSERT_EQ(200, r.status);
  Json j = Json::parse(r.body);
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ((std::vector<std::string>{"exports", "host", "os", "pid", "settingsProblem", "version"}),
            keys);
  EXPECT_EQ("", j["settingsProblem"]);
  auto exports = s.home.path / "Documents" / "Kelvorn" / "Exports";
  EXPECT_EQ(exports.string(), j["exports"].get<std::string>());
  EXPECT_TRUE(std::filesystem::is_directory(exports));
#ifdef _WIN32
  EXPECT_EQ("windows", j["os"]);
#else
  EXPECT_EQ("linux", j["os"]);
#endif
  EXPECT_EQ(KELVORN_VERSION, j["version"]);
}

TEST(Endpoints, PortsAndScanAnswerTheSnapshot) {
  TestServer s;
  s.discovery->listeners = {{"TCP", "127.0.0.1", 8080, 100, "web.exe", "/opt/web"},
                            {"UDP", "0.0.0.0", 53, 200, "dns.exe", ""}};
  s.start();
  EXPECT_EQ(dumpJson(toJson(s.mon.Snapshot())) + "\n", s.call("GET", "/api/ports").body);
  Response scan = s.call("POST", "/api/scan", "{}");
  EXPECT_EQ(200, scan.status);
  EXPECT_EQ(1, s.discovery->callCount());
  Json j = Json::parse(scan.body);
  ASSERT_EQ(2u, j["rows"].size());
  EXPECT_EQ(53, j["rows"][0]["port"]);
  EXPECT_EQ(false, j["scanning"]);
  EXPECT_EQ(scan.body, s.call("GET", "/api/ports").body);
}

TEST(Endpoints, WhyNamesTheHolderFromTheScan) {
  // A real holder, so the check's own bind fails; its owner as the scan
  // knows it, so the reply shows the row came from the scan.
  auto held = HttpServer::listen("127.0.0.1:0");
  ASSERT_TRUE(held);
  const int port = (*held)->port();
  TestServer s;
  s.discovery->listeners = {{"TCP", "127.0.0.1", port, 100, "web.exe", "/opt/web"}};
  s.mon.Scan();
  s.start();
  Response r = s.call("GET", "/api/why?port=" + std::to_string(port) + "&proto=TCP");
  ASSERT_EQ(200, r.status) << r.body;
  Json j = Json::parse(r.body);
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ((std::vector<std::string>{"addresses", "advice", "free", "holders", "port", "proto"}),
            keys);
  EXPECT_EQ(false, j["free"]);
  EXPECT_EQ(port, j["port"]);
  EXPECT_EQ("TCP", j["proto"]);
  ASSERT_EQ(4u, j["addresses"].size());
  const Json& lo = j["addresses"][0];
  keys.clear();
  for (const auto& [k, v] : lo.items()) keys.push_back(k);
  EXPECT_EQ((std::vector<std::string>{"addr", "free", "available", "reasons"}), keys);
  EXPECT_EQ("127.0.0.1", lo["addr"]);
  ASSERT_FALSE(lo["reasons"].empty());
  keys.clear();
  for (const auto& [k, v] : lo["reasons"][0].items()) keys.push_back(k);
  EXPECT_EQ((std::vector<std::string>{"kind", "text", "pid", "process"}), keys);
  EXPECT_EQ("listener", lo["reasons"][0]["kind"]);
  EXPECT_EQ(100, lo["reasons"][0]["pid"]);
  EXPECT_EQ("web.exe", lo["reasons"][0]["process"]);
  EXPECT_EQ(1, s.discovery->callCount()) << "the check used the scan's rows";
  EXPECT_EQ(Json::parse(R"([{"pid":100,"process":"web.exe","addr":"127.0.0.1"}])"), j["holders"]);
  // UDP on that port is free, proto in any case.
  EXPECT_EQ(true, Json::parse(s.call("GET", "/api/why?port=" + std::to_string(port) +
                                             "&proto=Udp").body)["free"]);
}

// A shared port names every holder for the page to offer, each as its row
// has it: another account's program with PID 0 and no name, never as "an
// unnamed process". The advice, for the command line, names only the
// programs the user could end.
TEST(Endpoints, WhyNamesEveryHolderOfASharedPort) {
  auto held = HttpServer::listen("127.0.0.1:0");
  ASSERT_TRUE(held);
  const int port = (*held)->port();
  TestServer s;
  s.discovery->listeners = {{"TCP", "127.0.0.1", port, 100, "node", "/usr/bin/node"},
                            {"TCP", "127.0.0.1", port, 200, "python3", "/usr/bin/python3"},
                            {"TCP", "127.0.0.1", port, 0, "", ""}};
  s.mon.Scan();
  s.start();
  Response r = s.call("GET", "/api/why?port=" + std::to_string(port) + "&proto=TCP");
  ASSERT_EQ(200, r.status) << r.body;
  Json j = Json::parse(r.body);
  ASSERT_EQ(3u, j["holders"].size()) << r.body;
  EXPECT_EQ(r.body.find("unnamed"), std::string::npos) << r.body;
  std::vector<std::int64_t> pids;
  for (const Json& h : j["holders"]) pids.push_back(h["pid"].get<std::int64_t>());
  EXPECT_EQ((std::vector<std::int64_t>{0, 100, 200}), pids);
  const std::string advice = j["advice"];
  EXPECT_NE(advice.find("node (PID 100) and python3 (PID 200)"), std::string::npos) << advice;
  EXPECT_EQ(advice.find("PID 0"), std::string::npos) << advice;
}

// A row whose opener has ended keeps the table's PID, but the process
// running under it now is not the owner: End is refused with the row's own
// words, and that process lives on. A live row of the same PID may still be
// ended, since its owner is that very process.
TEST(Endpoints, EndRefusesARowWhoseOpenerHasEnded) {
  testing::Victim victim;
  ASSERT_TRUE(victim.running());
  Listener handedOn{"TCP", "127.0.0.1", 3000, victim.pid(), "", ""};
  handedOn.OwnerEnded = true;
  TestServer s;
  s.discovery->listeners = {handedOn};
  s.mon.Scan();
  s.start();
  const std::string kill = "{\"do\":\"kill\",\"pid\":" + std::to_string(victim.pid()) + "}";
  Response r = s.call("POST", "/api/action", kill);
  EXPECT_EQ(400, r.status);
  EXPECT_EQ("{\"error\":\"opened by a process that has ended\"}\n", r.body);
  EXPECT_TRUE(victim.running());
  EXPECT_FALSE(s.schedule.rescanOwed()) << "a refusal asks for no rescan";

  s.discovery->listeners = {handedOn, victim.row()};
  s.mon.Scan();
  r = s.call("POST", "/api/action", kill);
  EXPECT_EQ(200, r.status) << r.body;
  victim.child->wait();
}

TEST(Endpoints, ScanMeetingARunningCycleAnswersAtOnce) {
  TestServer s;
  s.discovery->listeners = {{"TCP", "127.0.0.1", 8080, 100, "web.exe", "/opt/web"}};
  s.start();
  s.call("POST", "/api/scan");
  s.discovery->hold = true;
  auto cycle = std::async(std::launch::async, [&] { s.mon.Scan(); });
  s.discovery->waitInside();
  Response r = s.call("POST", "/api/scan");
  Json j = Json::parse(r.body);
  EXPECT_EQ(true, j["scanning"]);
  EXPECT_EQ(1u, j["rows"].size()) << "the rows of the previous cycle";
  EXPECT_EQ(true, Json::parse(s.call("GET", "/api/ports").body)["scanning"])
      << "polls never wait for a scan";
  s.discovery->release();
  cycle.get();
  EXPECT_EQ(2, s.discovery->callCount());
}

TEST(Endpoints, HostileBodiesAreRefusedAndTheServerLivesOn) {
  TestServer s;
  s.start();
  std::string deepObjects;
  for (int i = 0; i < 100000; ++i) deepObjects += "{\"a\":";
  const std::string bodies[] = {std::string(1 << 20, '['), deepObjects,
                                std::string((1 << 20) + 10, '{')};
  for (const auto& body : bodies) {
    for (const char* path : {"/api/settings", "/api/action", "/api/lan"}) {
      Response r = s.call("POST", path, body);
      EXPECT_EQ(400, r.status) << path;
      EXPECT_LT(r.body.size(), 400u) << path;
    }
    for (const char* path : {"/api/ping", "/api/ports", "/api/info"})
      EXPECT_EQ(200, s.call("POST", path, body).status) << path;
  }
  EXPECT_EQ("{\"browserPid\":0,\"version\":\"" KELVORN_VERSION "\"}\n",
            s.call("GET", "/api/ping").body);
}

// A second start finds the running copy's window through its browser's
// process ID; the page learns Kelvorn's own process ID from the info.
TEST(Endpoints, PingNamesTheWindowsBrowserAndInfoKelvornsOwnProcess) {
  TestServer s;
  s.start();
  s.api->browserPid->store(4321);
  EXPECT_EQ("{\"browserPid\":4321,\"version\":\"" KELVORN_VERSION "\"}\n",
            s.call("GET", "/api/ping").body);
  Json info = Json::parse(s.call("GET", "/api/info").body);
  EXPECT_EQ(ownPid(), info["pid"].get<std::int64_t>());
}

}  // namespace
}  // namespace kelvorn
