#include "server/api/lan_route.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/json.h"
#include "core/text.h"
#include "scan/monitor.h"
#include "scan/schedule.h"
#include "server/api/router.h"
#include "server/api/site.h"
#include "server/http/event_feed.h"
#include "server/http/http_server.h"
#include "server/http/loopback_client.h"
#include "settings/settings_store.h"
#include "sockets/discovery.h"
#include "tests/support/test_host.h"

namespace kelvorn {
namespace {

namespace fs = std::filesystem;

constexpr const char* kBadHost = "enter a computer name or IP address, e.g. 192.168.0.25";

// The route over an idle monitor, with its own data folder and a resolver
// that knows no name at all, so no test ever asks the network about one.
class LanEndpoint : public ::testing::Test {
 protected:
  LanEndpoint()
      : mon([] { return std::vector<Listener>{}; }, [](const Listener&) { return Probe{}; },
            [] { return std::int64_t{0}; }),
        dataDir(pathToUtf8(freshDir())),
        settings(dataDir) {
    (void)settings.update([](Settings& set) { set.LastLANHost = "previous"; });
    fs::remove(pathFromUtf8(dataDir) / "settings.json");
    resolve = [this](const std::string& host) -> Resolved {
      asked.push_back(host);
      return std::unexpected(std::string("not found"));
    };
  }
  ~LanEndpoint() override {
    std::error_code ec;
    fs::remove_all(pathFromUtf8(dataDir), ec);
  }

  static fs::path freshDir() {
    static std::atomic<int> n{0};
    fs::path dir =
        fs::temp_directory_path() /
        ("kelvorn-lan-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
         std::to_string(n++) + "-" +
         std::to_string(std::hash<std::thread::id>{}(std::this_thread::get_id())));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
  }

  ApiContext context(SettingsStore& store) {
    return {mon,      store, schedule, sockets, std::make_shared<EventFeed>(),
            lastPing, addr,  launchKey,
            [this](const std::string& host) { return resolve(host); }};
  }

  // The route's answer to a POST, without the guard in front of it.
  Response post(const std::string& body, SettingsStore* store = nullptr) {
    Router router;
    addLanRoute(router, context(store ? *store : settings));
    Request req;
    req.method = "POST";
    req.path = "/api/lan";
    req.headers = {{"Content-Type", "application/json"}};
    req.body = body;
    Response res;
    router.route(req.path).handler(req, res);
    return res;
  }

  static Json bodyOf(const Response& res) { return Json::parse(res.body); }

  std::string savedHost() {
    std::ifstream in(pathFromUtf8(dataDir) / "settings.json");
    if (!in) return "(no settings file)";
    std::stringstream text;
    text << in.rdbuf();
    return Json::parse(text.str()).value("lastLanHost", "(no key)");
  }

  std::string lastHost() const { return settings.get().LastLANHost; }

  Monitor mon;
  std::string dataDir;
  SettingsStore settings;
  ScanSchedule schedule{mon, [] { return std::int64_t{0}; }};
  Discovery sockets;
  std::atomic<std::int64_t> lastPing{0};
  std::string addr = "127.0.0.1:47290";
  std::string launchKey;
  using Resolved = std::expected<std::vector<Endpoint>, std::string>;
  std::function<Resolved(const std::string&)> resolve;
  std::vector<std::string> asked;
};

TEST_F(LanEndpoint, RefusedBeforeAnythingIsProbed) {
  struct {
    const char* body;
    std::string want;
    bool resolverAsked;
  } cases[] = {
      {R"({"host":""})", kBadHost, false},
      {R"({"ports":"80"})", kBadHost, false},
      {R"({"host":" \t "})", kBadHost, false},
      {R"({"host":"\u00a0\u3000\n"})", kBadHost, false},
      {R"({"host":"http://printer"})", kBadHost, false},
      {R"({"host":"my host"})", kBadHost, false},
      {R"({"host":"admin@nas"})", kBadHost, false},
      {R"({"host":"nas?x"})", kBadHost, false},
      {R"({"host":"nas#x"})", kBadHost, false},
      {R"({"host":"nas\\share"})", kBadHost, false},
      // The host text is checked before the port list...
      {R"({"host":"bad host","ports":"nonsense"})", kBadHost, false},
      // ...and the port list before the name is looked up.
      {R"({"host":"nas","ports":"22, nonsense, 80"})", "bad port \"nonsense\"", false},
      {R"({"host":"nas","ports":"1-2001"})",
       "range \"1-2001\" is too large (max 2000 ports at a time)", false},
      {R"({"host":" nowhere.invalid ","ports":"80"})",
       "can't find \"nowhere.invalid\" on the network", true},
      {R"({"host":"tab\tname"})", "can't find \"tab\\tname\" on the network", true},
      {R"({"host":"\u00a0nas\u2003"})", "can't find \"nas\" on the network", true},
  };
  for (const auto& c : cases) {
    asked.clear();
    Response res = post(c.body);
    EXPECT_EQ(res.status, 400) << c.body;
    EXPECT_EQ(bodyOf(res).value("error", ""), c.want) << c.body;
    EXPECT_EQ(asked.size(), c.resolverAsked ? 1u : 0u) << c.body;
    EXPECT_EQ(lastHost(), "previous") << c.body;
  }
  EXPECT_FALSE(fs::exists(pathFromUtf8(dataDir) / "settings.json"));
}

TEST_F(LanEndpoint, BodyErrors) {
  for (const char* body : {"", "not json", "{\"host\": 5}"}) {
    Response res = post(body);
    EXPECT_EQ(res.status, 400) << body;
    EXPECT_FALSE(bodyOf(res).value("error", "").empty()) << body;
  }
  EXPECT_EQ(lastHost(), "previous");
}

TEST_F(LanEndpoint, ScansAndRemembersTheHost) {
  testhost::TestHost t;
  const std::string host = t.host();
  int site = t.web("Line 3 HMI");
  int closed = t.refused();
  ASSERT_TRUE(site && closed);
  std::string s = std::to_string(site);

  Response res = post(R"({"host":"  )" + host + R"(\n","ports":")" + s + ";" +
                      std::to_string(closed) + " " + s + R"("})");
  ASSERT_EQ(res.status, 200) << res.body;
  Json reply = bodyOf(res);

  std::vector<std::string> keys;
  for (const auto& [key, value] : reply.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"host", "rows", "scanned"}));
  EXPECT_EQ(reply["host"], host);
  // The repeated port is probed and counted once.
  EXPECT_EQ(reply["scanned"], 2);
  ASSERT_EQ(reply["rows"].size(), 1u);
  for (const Json& row : reply["rows"]) {
    EXPECT_EQ(row["proto"], "TCP");
    EXPECT_EQ(row["addr"], host);
    EXPECT_EQ(row["port"], site);
    EXPECT_EQ(row["pid"], 0);
    EXPECT_EQ(row["process"], "");
    EXPECT_EQ(row["title"], "Line 3 HMI");
    EXPECT_EQ(row["url"], "http://" + host + ":" + s + "/");
    EXPECT_EQ(row["system"], false);
    EXPECT_EQ(row["firstSeen"], 0);
    EXPECT_EQ(row["sharedWith"], Json::array());
  }
  // A literal address needs no resolver; the host is remembered and saved.
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(lastHost(), host);
  EXPECT_EQ(savedHost(), host);
}

TEST_F(LanEndpoint, NothingAnsweringGivesNullRows) {
  testhost::TestHost t;
  int closed = t.refused();
  Response res = post(R"({"host":")" + t.host() + R"(","ports":")" + std::to_string(closed) + "," +
                      std::to_string(closed) + R"("})");
  ASSERT_EQ(res.status, 200) << res.body;
  EXPECT_EQ(res.body, R"({"host":")" + t.host() +
                          R"(","rows":null,"scanned":1})"
                          "\n");
  EXPECT_EQ(lastHost(), t.host());
}

TEST_F(LanEndpoint, RepeatsAreDroppedInFirstPlaceOrder) {
  testhost::TestHost t;
  auto witness = std::make_shared<testhost::Witness>();
  int port = t.listenOnly(0, witness);
  ASSERT_NE(port, 0);
  // A range of 2,000 ports around the listener, repeated until the body is
  // all but 1 MiB: 300 million entries as written, 2,000 distinct ports.
  int lo = port > 2000 ? port - 1999 : 1;
  std::string field = std::to_string(lo) + "-" + std::to_string(lo + 1999) + ",";
  std::string head = R"({"host":")" + t.host() + R"(","ports":")";
  std::string list;
  while (head.size() + list.size() + field.size() + 2 < kRequestBodyLimit) list += field;
  Response res = post(head + list + R"("})");
  ASSERT_EQ(res.status, 200) << res.body.substr(0, 200);
  EXPECT_EQ(bodyOf(res)["scanned"], 2000);
  // The listener was probed once: one connection, or a few for the web
  // attempts of that one probe.
  EXPECT_GE(witness->closed.load(), 1);
  EXPECT_LE(witness->closed.load(), 3);

  // First places kept: "443, 80, 443" probes 443 then 80; a later bad field
  // still fails the whole list, even after a repeat.
  EXPECT_EQ(bodyOf(post(R"({"host":")" + t.host() + R"(","ports":"5, 5-6, 5; 6"})"))["scanned"], 2);
  EXPECT_EQ(bodyOf(post(R"({"host":")" + t.host() + R"(","ports":"5, 5, 70000"})"))["error"],
            "bad port \"70000\"");
}

// The limit of 2,000 ports holds for each range by itself: two full ranges
// are one scan of 4,000 ports, each port asked once.
TEST_F(LanEndpoint, TheLimitIsPerRangeAndTheTotalIsFree) {
  testhost::TestHost t;
  const std::string head = R"({"host":")" + t.host() + R"(","ports":")";
  struct {
    const char* ports;
    int status;
    std::int64_t scanned;  // with status 200
  } cases[] = {
      {"1-2000,2001-4000", 200, 4000},
      {"2001-4000; 1-2000, 1500-2500", 200, 4000},
      {"1-2001", 400, 0},
  };
  for (const auto& c : cases) {
    Response res = post(head + c.ports + R"("})");
    ASSERT_EQ(res.status, c.status) << c.ports << ": " << res.body.substr(0, 200);
    if (c.status == 200) {
      EXPECT_EQ(bodyOf(res)["scanned"], c.scanned) << c.ports;
    } else {
      EXPECT_EQ(bodyOf(res)["error"], "range \"1-2001\" is too large (max 2000 ports at a time)");
    }
  }
}

TEST_F(LanEndpoint, NameResolvedThroughTheResolver) {
  testhost::TestHost t;
  int closed = t.refused();
  resolve = [&](const std::string& name) -> Resolved {
    asked.push_back(name);
    if (name != "localhost") return std::unexpected(std::string("not found"));
    return literalEndpoints("127.0.0.1", 0);
  };
  // The probes dial the addresses the one look-up found, never the name.
  Response res = post(R"({"host":"localhost","ports":")" + std::to_string(closed) + R"("})");
  ASSERT_EQ(res.status, 200) << res.body;
  EXPECT_EQ(asked, std::vector<std::string>{"localhost"});
  EXPECT_EQ(bodyOf(res)["host"], "localhost");
  EXPECT_EQ(bodyOf(res)["scanned"], 1);
  EXPECT_EQ(lastHost(), "localhost");
}

TEST_F(LanEndpoint, EmptyPortListScansTheDefaults) {
  testhost::TestHost t;
  Response res = post(R"({"host":" )" + t.host() + R"( ","ports":""})");
  ASSERT_EQ(res.status, 200) << res.body;
  EXPECT_EQ(bodyOf(res)["host"], t.host());
  EXPECT_EQ(bodyOf(res)["scanned"], 45);
}

TEST_F(LanEndpoint, SettingsThatCannotBeSavedDoNotStopTheScan) {
  testhost::TestHost t;
  int closed = t.refused();
  // A data folder that is a file: settings.json cannot be written there.
  fs::path blocked = pathFromUtf8(dataDir) / "not-a-folder";
  std::ofstream(blocked) << "x";
  SettingsStore blockedStore(pathToUtf8(blocked));
  Response res = post(
      R"({"host":")" + t.host() + R"(","ports":")" + std::to_string(closed) + R"("})", &blockedStore);
  ASSERT_EQ(res.status, 200) << res.body;
  EXPECT_EQ(blockedStore.get().LastLANHost, t.host());
}

TEST_F(LanEndpoint, ThroughTheLoopbackServer) {
  testhost::TestHost t;
  int site = t.web("Through the server");
  ASSERT_NE(site, 0);
  auto server = HttpServer::listen("127.0.0.1:0");
  ASSERT_TRUE(server) << server.error().message;
  addr = "127.0.0.1:" + std::to_string((*server)->port());
  launchKey = std::string(64, 'e');
  std::thread serving([&] { (*server)->serve(buildSite(context(settings))); });
  struct Stop {
    HttpServer& server;
    std::thread& serving;
    ~Stop() {
      server.stop();
      serving.join();
    }
  } stop{**server, serving};

  auto client = LoopbackClient::connect((*server)->port());
  ASSERT_TRUE(client) << client.error();
  auto res = (*client)->request(
      "POST", "/api/lan",
      {{"Host", addr}, {"X-Kelvorn-Key", launchKey}, {"Content-Type", "application/json"}},
      R"({"host":")" + t.host() + R"(","ports":")" + std::to_string(site) + R"("})");
  ASSERT_TRUE(res) << res.error();
  EXPECT_EQ(res->status, 200) << res->body;
  Json reply = Json::parse(res->body);
  ASSERT_EQ(reply["rows"].size(), 1u);
  EXPECT_EQ(reply["rows"][0]["title"], "Through the server");
  EXPECT_EQ(reply["scanned"], 1);
}

}  // namespace
}  // namespace kelvorn
