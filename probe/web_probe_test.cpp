// The web probe against scripted servers, hostile ones included. The same
// suite runs on libcurl (Linux) and WinHTTP (Windows).
#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "core/text.h"
#include "probe/connect.h"
#include "probe/probe.h"
#include "probe/resolve.h"
#include "probe/web_probe.h"
#include "tests/support/fixture_server.h"

namespace kelvorn {
namespace {

using namespace std::chrono_literals;
using testing::FixtureConn;
using testing::FixtureServer;
using testing::neverAnswers;
using testing::httpResponse;

// A handler that answers every request with the same response.
FixtureServer::Handler answer(std::string response) {
  return [response](FixtureConn& c) {
    if (!c.readHead().empty()) c.send(response);
  };
}

std::string headerOf(const std::string& head, const std::string& name) {
  std::size_t at = head.find("\r\n" + name + ": ");
  if (at == std::string::npos) return "<none>";
  at += name.size() + 4;
  return head.substr(at, head.find("\r\n", at) - at);
}

std::string gzipped(const std::string& data) {
  z_stream zs{};
  deflateInit2(&zs, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&zs, static_cast<uLong>(data.size())), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

std::chrono::milliseconds since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t);
}

TEST(WebProbe, TitlePageAndRequest) {
  FixtureServer server(answer(httpResponse(
      200, "<html><head><title>Vite App</title></head></html>", "Server: vite/5\r\nServer: second\r\n")));
  WebResult r = httpProbe("http", "127.0.0.1", server.port(), kLocalProbeTimeout);
  EXPECT_EQ(200, r.Status);
  EXPECT_EQ("vite/5", r.Server);
  EXPECT_EQ("Vite App", r.Title);
  EXPECT_EQ("http://localhost:" + std::to_string(server.port()) + "/", r.Link);
  ASSERT_EQ(1u, server.heads().size());
  const std::string head = server.heads()[0];
  EXPECT_TRUE(head.starts_with("GET / HTTP/1.1\r\n")) << head;
  EXPECT_EQ("localhost:" + std::to_string(server.port()), headerOf(head, "Host"));
  EXPECT_EQ("Kelvorn/" KELVORN_VERSION " (health check)", headerOf(head, "User-Agent"));
  EXPECT_EQ("close", headerOf(head, "Connection"));
  EXPECT_EQ("gzip", headerOf(head, "Accept-Encoding"));
}

TEST(WebProbe, ProbeAppliesWebResult) {
  FixtureServer server(answer(httpResponse(200, "<title>Home</title>")));
  Probe p = probeTCP("127.0.0.1", server.port(), "node.exe", kLocalProbeTimeout);
  EXPECT_EQ("ok", p.Health);
  EXPECT_EQ("web", p.Kind);
  EXPECT_EQ("Node.js app", p.Service);
  EXPECT_EQ(200, p.Status);
  EXPECT_EQ("Home", p.Title);
  EXPECT_EQ("", p.Note);
  EXPECT_EQ("http://localhost:" + std::to_string(server.port()) + "/", p.URL);
  // An answer on http leaves https untried.
  EXPECT_EQ(2, server.accepted());

  FixtureServer plain(answer(httpResponse(404, "nope")));
  Probe q = probeTCP("127.0.0.1", plain.port(), "", kLocalProbeTimeout);
  EXPECT_EQ("ok", q.Health);
  EXPECT_EQ("Web (HTTP)", q.Service);
  EXPECT_EQ(404, q.Status);
  EXPECT_EQ("nope", q.Title);
}

TEST(WebProbe, ServerError) {
  FixtureServer server(answer(httpResponse(503, "<title>Busy</title>")));
  Probe p = probeTCP("127.0.0.1", server.port(), "", kLocalProbeTimeout);
  EXPECT_EQ("warn", p.Health);
  EXPECT_EQ("Server error 503", p.Note);
  EXPECT_EQ(503, p.Status);
  EXPECT_EQ("web", p.Kind);
}

TEST(WebProbe, SlowAnswer) {
  FixtureServer server([](FixtureConn& c) {
    if (c.readHead().empty() || !c.pause(1600ms)) return;
    c.send(httpResponse(200, "<title>Late</title>"));
  });
  Probe p = probeTCP("127.0.0.1", server.port(), "", kLocalProbeTimeout);
  EXPECT_EQ("slow", p.Health);
  EXPECT_GE(p.LatencyMs, 1600);
  EXPECT_EQ("Late", p.Title);
}

TEST(WebProbe, ClosesAtOnceOrGarbage) {
  FixtureServer closes([](FixtureConn& c) { c.readHead(); });
  EXPECT_EQ(0, httpProbe("http", "127.0.0.1", closes.port(), kLocalProbeTimeout).Status);
  FixtureServer garbage(answer("SSH-2.0-OpenSSH_9.2\r\nnot http at all\r\n\r\n"));
  WebResult r = httpProbe("http", "127.0.0.1", garbage.port(), kLocalProbeTimeout);
  EXPECT_EQ(0, r.Status);
  EXPECT_EQ("", r.Link);
  EXPECT_EQ("", r.Title);
}

// What a server says about itself is valid UTF-8 once read: a Latin-1
// title, or a raw 8-bit control (CSI) meant for a terminal, never passes.
TEST(WebProbe, OddTitles) {
  const std::string bad = "\xEF\xBF\xBD";
  struct {
    std::string body;
    std::string want;
  } cases[] = {
      {"<title>caf\xE9 \xFF\xFE ok</title>", "caf" + bad + " " + bad + bad + " ok"},
      {"<title>\x9B" "2J</title>", bad + "2J"},
      {"<title>A <b>bold</b> &amp; <i>x</i></title>", "A <b>bold</b> & <i>x</i>"},
  };
  for (const auto& c : cases) {
    FixtureServer server(answer(httpResponse(200, c.body)));
    EXPECT_EQ(c.want, httpProbe("http", "127.0.0.1", server.port(), kLocalProbeTimeout).Title);
  }
  FixtureServer server(answer("HTTP/1.1 200 OK\r\nServer: srv\x9B" "2J\r\nContent-Length: 0\r\n\r\n"));
  const std::string said = httpProbe("http", "127.0.0.1", server.port(), kLocalProbeTimeout).Server;
#ifdef _WIN32
  // WinHTTP hands header values over as text it has decoded itself (wine
  // reads the byte as Windows-1252's "›"): what must hold is that the raw
  // byte is gone and the text is valid UTF-8.
  EXPECT_EQ(validUtf8(said), said);
  EXPECT_TRUE(said.starts_with("srv") && said.ends_with("2J")) << said;
  EXPECT_EQ(said.find("srv\x9B"), std::string::npos) << said;
#else
  EXPECT_EQ("srv" + bad + "2J", said);
#endif
}

// A body that trickles in a byte at a time cannot hold the attempt past its
// deadline; the bytes that arrived still count.
TEST(WebProbe, TricklingBody) {
  FixtureServer server([](FixtureConn& c) {
    if (c.readHead().empty()) return;
    if (!c.send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n<title>Drip</title>")) return;
    while (c.pause(100ms) && c.send(".")) {
    }
  });
  const auto start = std::chrono::steady_clock::now();
  WebResult r = httpProbe("http", "127.0.0.1", server.port(), 200ms);
  EXPECT_LT(since(start), 200ms + kWebGrace + 700ms);
  EXPECT_EQ(200, r.Status);
  EXPECT_EQ("Drip", r.Title);
}

// Headers that never end: no response, within the deadline.
TEST(WebProbe, TricklingHead) {
  FixtureServer server([](FixtureConn& c) {
    if (c.readHead().empty() || !c.send("HTTP/1.1 200 OK\r\n")) return;
    while (c.pause(100ms) && c.send("X: y\r\n")) {
    }
  });
  const auto start = std::chrono::steady_clock::now();
  WebResult r = httpProbe("http", "127.0.0.1", server.port(), 200ms);
  EXPECT_LT(since(start), 200ms + kWebGrace + 700ms);
  EXPECT_EQ(0, r.Status);
}

// An endless body is read up to the limit only: a title within the first
// 65,536 bytes is found, one that ends beyond them is not.
TEST(WebProbe, EndlessBody) {
  for (std::size_t filler : {std::size_t{0}, std::size_t{65530}}) {
    FixtureServer server([filler](FixtureConn& c) {
      if (c.readHead().empty()) return;
      std::string first = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n" +
                          std::string(filler, ' ') + "<title>Stream</title>";
      if (!c.send(first)) return;
      const std::string chunk(8192, 'z');
      while (c.send(chunk)) {
      }
    });
    WebResult r = httpProbe("http", "127.0.0.1", server.port(), kLocalProbeTimeout);
    EXPECT_EQ(200, r.Status) << filler;
    if (filler == 0) {
      EXPECT_EQ("Stream", r.Title);
    } else {
      // The body read ends inside the opening tag.
      EXPECT_EQ("JSON: <title", r.Title);
    }
  }
}

TEST(WebProbe, GzipBody) {
  FixtureServer server(answer(httpResponse(
      200, gzipped("<html><title>Zipped &amp; small</title></html>"), "Content-Encoding: gzip\r\n")));
  EXPECT_EQ("Zipped & small",
            httpProbe("http", "127.0.0.1", server.port(), kLocalProbeTimeout).Title);
}

// A body without a length ends when the server closes the connection; the
// attempt does not wait for its deadline.
TEST(WebProbe, BodyEndsAtClose) {
  FixtureServer server(answer("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<title>Until close</title>"));
  WebResult r = httpProbe("http", "127.0.0.1", server.port(), kLocalProbeTimeout);
  EXPECT_EQ("Until close", r.Title);
  EXPECT_LT(r.ElapsedMs, kLocalProbeTimeout.count());
}

// Chunked framing, with a trailer after the last chunk.
TEST(WebProbe, ChunkedGzipWithTrailer) {
  const std::string zipped = gzipped("<title>Chunked</title>");
  char size[16];
  std::snprintf(size, sizeof size, "%zx\r\n", zipped.size());
  FixtureServer server(answer(std::string("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n"
                                          "Content-Encoding: gzip\r\nTrailer: X-Done\r\n\r\n") +
                              size + zipped + "\r\n0\r\nX-Done: yes\r\n\r\n"));
  WebResult r = httpProbe("http", "127.0.0.1", server.port(), kLocalProbeTimeout);
  EXPECT_EQ(200, r.Status);
  EXPECT_EQ("Chunked", r.Title);
}

// A gzip bomb: megabytes of zeros per member, members without end. Reading
// stops at the decoded limit, so the attempt ends long before the server
// runs out of members, with the title from the first bytes.
TEST(WebProbe, GzipBomb) {
  const std::string first = gzipped("<title>Bomb</title>" + std::string(1 << 20, '\0'));
  const std::string member = gzipped(std::string(8 << 20, '\0'));
  std::atomic<int> sent{0};
  FixtureServer server([&](FixtureConn& c) {
    if (c.readHead().empty()) return;
    if (!c.send("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n\r\n") || !c.send(first)) return;
    while (c.send(member)) ++sent;
  });
  WebResult r = httpProbe("http", "127.0.0.1", server.port(), kLocalProbeTimeout);
  EXPECT_EQ(200, r.Status);
  EXPECT_EQ("Bomb", r.Title);
}

// Two redirects are followed; the third redirect response is the answer.
// Relative locations keep the first request's Host header.
TEST(WebProbe, ThreeRedirects) {
  std::atomic<int> n{0};
  FixtureServer server([&](FixtureConn& c) {
    if (c.readHead().empty()) return;
    int i = ++n;
    c.send(httpResponse(302, "<title>hop " + std::to_string(i) + "</title>",
                        "Server: hop" + std::to_string(i) + "\r\nLocation: /next" +
                            std::to_string(i) + "\r\n"));
  });
  WebResult r = httpProbe("http", "127.0.0.1", server.port(), kLocalProbeTimeout);
  EXPECT_EQ(302, r.Status);
  EXPECT_EQ("hop 3", r.Title);
  EXPECT_EQ("hop3", r.Server);
  auto heads = server.heads();
  ASSERT_EQ(3u, heads.size());
  EXPECT_TRUE(heads[1].starts_with("GET /next1 HTTP/1.1")) << heads[1];
  EXPECT_TRUE(heads[2].starts_with("GET /next2 HTTP/1.1")) << heads[2];
  for (const auto& h : heads) {
    EXPECT_EQ("localhost:" + std::to_string(server.port()), headerOf(h, "Host"));
    EXPECT_EQ("Kelvorn/" KELVORN_VERSION " (health check)", headerOf(h, "User-Agent"));
  }
}

TEST(WebProbe, RedirectLoop) {
  FixtureServer server(answer(httpResponse(301, "", "Location: /\r\n")));
  WebResult r = httpProbe("http", "127.0.0.1", server.port(), kLocalProbeTimeout);
  EXPECT_EQ(301, r.Status);
  EXPECT_EQ(3u, server.heads().size());
}

TEST(WebProbe, RedirectToAnotherPort) {
  FixtureServer other(answer(httpResponse(200, "<title>Other</title>")));
  FixtureServer first(answer(httpResponse(
      307, "", "Location: http://127.0.0.1:" + std::to_string(other.port()) + "/x\r\n")));
  WebResult r = httpProbe("http", "127.0.0.1", first.port(), kLocalProbeTimeout);
  EXPECT_EQ(200, r.Status);
  EXPECT_EQ("Other", r.Title);
  EXPECT_EQ("http://localhost:" + std::to_string(first.port()) + "/", r.Link);
  ASSERT_EQ(1u, other.heads().size());
  EXPECT_TRUE(other.heads()[0].starts_with("GET /x HTTP/1.1"));
  EXPECT_EQ("127.0.0.1:" + std::to_string(other.port()), headerOf(other.heads()[0], "Host"));
}

// A redirect is followed only on the host the probe was asked about (this
// computer's loopback names count as one) and never to a connect-only port:
// otherwise the redirect is the answer, and the port it names receives
// nothing at all.
TEST(WebProbe, RedirectsStayOnTheHostAndAwayFromConnectOnlyPorts) {
  std::atomic<int> dbBytes{0};
  // Redis's port, which gets a connection and never a byte.
  FixtureServer database(
      [&](FixtureConn& c) { dbBytes += static_cast<int>(c.drain()); }, false, false, 6379);
  FixtureServer other(answer(httpResponse(200, "<title>Other</title>")));
  const std::string otherPort = std::to_string(other.port());
  struct {
    std::string location;
    std::string want;  // the title of the answer, or "not followed"
  } cases[] = {
      {"http://127.0.0.1:6379/redirected-from-8006", "not followed"},
      {"http://localhost:6379/", "not followed"},
      {"https://[::1]:6379/", "not followed"},
      {"http://127.0.0.2:" + otherPort + "/", "not followed"},
      {"http://kelvorn-test.invalid:" + otherPort + "/", "not followed"},
      {"http://localhost:" + otherPort + "/x", "Other"},
      {"http://LOCALHOST:" + otherPort + "/x", "Other"},
  };
  for (const auto& c : cases) {
    FixtureServer first(answer(httpResponse(302, "<title>Moved</title>",
                                            "Server: mover\r\nLocation: " + c.location + "\r\n")));
    Probe p = probeTCP("127.0.0.1", first.port(), "", kLocalProbeTimeout);
    EXPECT_EQ("ok", p.Health) << c.location;
    if (c.want == "not followed") {
      EXPECT_EQ(302, p.Status) << c.location;
      EXPECT_EQ("Moved", p.Title) << c.location;
      EXPECT_EQ("mover", p.Server) << c.location;
      EXPECT_TRUE(p.Note.starts_with("Redirects to ")) << c.location << ": " << p.Note;
      EXPECT_TRUE(p.Note.ends_with(" (not followed)")) << c.location << ": " << p.Note;
    } else {
      EXPECT_EQ(200, p.Status) << c.location;
      EXPECT_EQ(c.want, p.Title) << c.location;
    }
    EXPECT_EQ("http://localhost:" + std::to_string(first.port()) + "/", p.URL) << c.location;
  }
  EXPECT_EQ(0, database.accepted());
  EXPECT_EQ(0, dbBytes.load());
  // Only the redirects that stay on this computer reached the other server.
  EXPECT_EQ(2u, other.heads().size());

  FixtureServer mover(answer(httpResponse(
      301, "", "Location: http://127.0.0.1:6379/redirected-from-8006\r\n")));
  EXPECT_EQ("Redirects to http://127.0.0.1:6379/redirected-from-8006 (not followed)",
            probeTCP("127.0.0.1", mover.port(), "", kLocalProbeTimeout).Note);
}

// Only http and https are ever requested: a redirect anywhere else ends the
// attempt with no response, and a local file named by it stays unread.
TEST(WebProbe, RedirectToOtherSchemes) {
  const auto file = std::filesystem::temp_directory_path() / "kelvorn-probe-secret.html";
  { std::ofstream(file) << "<title>Secret</title>"; }
  std::string fileUrl = "file:///" + file.generic_string();
  for (const std::string& target : {fileUrl, std::string("ftp://127.0.0.1:21/"),
                                    std::string("gopher://127.0.0.1:70/"), std::string("data:text/html,<title>x</title>")}) {
    FixtureServer server(answer(httpResponse(302, "<title>Moved</title>", "Location: " + target + "\r\n")));
    WebResult r = httpProbe("http", "127.0.0.1", server.port(), kLocalProbeTimeout);
    EXPECT_EQ(0, r.Status) << target;
    EXPECT_EQ("", r.Title) << target;
    EXPECT_EQ("", r.Link) << target;
  }
  std::filesystem::remove(file);
}

// Proxy settings in the environment are ignored: the request goes straight
// to the server even when they name a dead port.
TEST(WebProbe, IgnoresProxyEnvironment) {
  int dead = 0;
  { FixtureServer gone([](FixtureConn&) {}); dead = gone.port(); }
  const std::string proxy = "http://127.0.0.1:" + std::to_string(dead);
  const char* names[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"};
  for (const char* n : names) testing::setEnvVar(n, proxy.c_str());
  FixtureServer server(answer(httpResponse(200, "<title>Direct</title>")));
  WebResult r = httpProbe("http", "127.0.0.1", server.port(), kLocalProbeTimeout);
  for (const char* n : names) testing::setEnvVar(n, nullptr);
  EXPECT_EQ("Direct", r.Title);
}

TEST(WebProbe, SelfSignedHttps) {
  if (!testing::tlsFixtureAvailable()) GTEST_SKIP() << "no TLS test server in this build";
  FixtureServer server(answer(httpResponse(200, "<title>Secure</title>", "Server: tls-fixture\r\n")), true);
  Probe p = probeTCP("127.0.0.1", server.port(), "", kLocalProbeTimeout);
  EXPECT_EQ("ok", p.Health);
  EXPECT_EQ("Web (HTTPS)", p.Service);
  EXPECT_EQ("Secure", p.Title);
  EXPECT_EQ("tls-fixture", p.Server);
  EXPECT_EQ("https://localhost:" + std::to_string(server.port()) + "/", p.URL);
  ASSERT_EQ(1u, server.heads().size());
  EXPECT_EQ("localhost:" + std::to_string(server.port()), headerOf(server.heads()[0], "Host"));
}

// A loopback IPv6 server is dialled as [::1] and linked as localhost.
TEST(WebProbe, Ipv6Loopback) {
  std::unique_ptr<FixtureServer> server;
  try {
    server = std::make_unique<FixtureServer>(answer(httpResponse(200, "<title>Six</title>")), false, true);
  } catch (const std::exception&) {
    GTEST_SKIP() << "no IPv6 loopback here";
  }
  Probe p = probeTCP(reachableHost("::"), server->port(), "", kLocalProbeTimeout);
  EXPECT_EQ("Six", p.Title);
  EXPECT_EQ("http://localhost:" + std::to_string(server->port()) + "/", p.URL);
  ASSERT_FALSE(server->heads().empty());
  EXPECT_EQ("localhost:" + std::to_string(server->port()), headerOf(server->heads()[0], "Host"));
}

// A server that takes connections and never says a word.
// What earlier scans found decides the web attempts: none for a port
// remembered as not speaking HTTP; for a web app that answered before,
// attempts that both time out without a byte mean it has hung. Any other
// failure keeps the finding of a port that does not speak HTTP.
TEST(WebProbe, WhatEarlierScansFoundDecidesTheWebAttempts) {
  const std::string open = "Port open, does not speak HTTP";
  struct {
    const char* name;
    FixtureServer::Handler handler;
    WebPast past;
    std::string health, note, title;
    std::size_t requests;  // GET heads the server received
    // WinHTTP under wine tells nothing of a head before it is whole (its
    // RESPONSE_RECEIVED notice does not come): only libcurl, and perhaps a
    // real Windows, can tell part of a head from silence.
    bool partHead = false;
  } cases[] = {
      {"silent, never answered", neverAnswers, WebPast::Unknown, "ok", open, "", 1},
      {"silent, answered before", neverAnswers, WebPast::Answered, "down", "no HTTP answer", "", 1},
      {"silent, remembered", neverAnswers, WebPast::NoHttp, "ok", open, "", 0},
      {"a web page, remembered", answer(httpResponse(200, "<title>Home</title>")),
       WebPast::NoHttp, "ok", open, "", 0},
      {"a web page, answered before", answer(httpResponse(200, "<title>Home</title>")),
       WebPast::Answered, "ok", "", "Home", 1},
      {"closes at once, answered before", [](FixtureConn& c) { c.readHead(); },
       WebPast::Answered, "ok", open, "", 1},
      {"not HTTP, answered before", answer("SSH-2.0-OpenSSH_9.2\r\n"), WebPast::Answered, "ok",
       open, "", 1},
      {"a head that stops half-way, answered before",
       [](FixtureConn& c) {
         if (c.readHead().empty() || !c.send("HTTP/1.1 200 OK\r\n")) return;
         c.pause(60s);
       },
       WebPast::Answered, "ok", open, "", 1, true},
  };
  for (const auto& c : cases) {
#ifdef _WIN32
    if (c.partHead) continue;
#endif
    FixtureServer server(c.handler);
    Probe p = probeTCP("127.0.0.1", server.port(), "node.exe", kLocalProbeTimeout, c.past);
    EXPECT_EQ(c.health, p.Health) << c.name;
    EXPECT_EQ(c.note, p.Note) << c.name;
    EXPECT_EQ(c.title, p.Title) << c.name;
    EXPECT_EQ("Node.js app", p.Service) << c.name;
    EXPECT_EQ(c.requests, server.heads().size()) << c.name;
  }
}

TEST(WebProbe, Link) {
  struct {
    const char* scheme;
    const char* host;
    int port;
    const char* want;
  } cases[] = {
      {"http", "127.0.0.1", 5173, "http://localhost:5173/"},
      {"https", "::1", 8443, "https://localhost:8443/"},
      {"http", "192.168.1.20", 8080, "http://192.168.1.20:8080/"},
      {"http", "fe80::5", 8000, "http://[fe80::5]:8000/"},
      {"http", "plc-7", 80, "http://plc-7:80/"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.want, webLink(c.scheme, c.host, c.port)) << c.host;
}

// A remote scan looks its host up once and hands every probe the addresses
// found: the probe dials them, whatever the name, and never asks a resolver
// (".invalid" names nothing any resolver could find). libcurl dials them
// too and keeps the name for the Host header; WinHTTP resolves names
// itself, so there the web attempt cannot be made against such a name.
TEST(WebProbe, AHostResolvedOnceIsDialledAtItsAddresses) {
  FixtureServer server(answer(httpResponse(200, "<title>Far</title>")));
  const std::vector<Endpoint> addresses = literalEndpoints("127.0.0.1", 0);
  ASSERT_EQ(addresses.size(), 1u);
  EXPECT_TRUE(connectAndClose("kelvorn-test.invalid", server.port(), kLocalProbeTimeout, addresses));
  // A refused port is refused at the address, as the error says.
  auto refused = connectAndClose("kelvorn-test.invalid", 1, kLocalProbeTimeout, addresses);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("refused"), std::string::npos) << refused.error();
#ifndef _WIN32
  const Probe p = probeTCP("kelvorn-test.invalid", server.port(), "", kLocalProbeTimeout,
                           WebPast::Unknown, addresses);
  EXPECT_EQ(200, p.Status) << p.Note;
  EXPECT_EQ("Far", p.Title);
  ASSERT_FALSE(server.heads().empty());
  EXPECT_EQ("kelvorn-test.invalid:" + std::to_string(server.port()),
            headerOf(server.heads()[0], "Host"));
#endif
}

}  // namespace
}  // namespace kelvorn
