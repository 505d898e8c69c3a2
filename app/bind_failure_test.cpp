#include "app/bind_failure.h"

#include <gtest/gtest.h>

#include "app/notice.h"
#include "server/http/http_server.h"
#include "sockets/discovery.h"

namespace kelvorn {
namespace {

TEST(BindFailure, OnlyAPortSomethingHoldsLeadsToTheRunningCopy) {
  using Kind = ListenError::Kind;
  using Road = BindFailureRoad;
  struct {
    const char* name;
    Kind kind;
    bool somethingListens;
    Road want;
  } cases[] = {
      {"in use", Kind::InUse, true, Road::TryRunningCopy},
      {"in use, the listener gone by now", Kind::InUse, false, Road::TryRunningCopy},
      {"refused, held exclusively or by another account", Kind::AccessDenied, true,
       Road::TryRunningCopy},
      {"refused, nothing there: reserved or privileged", Kind::AccessDenied, false,
       Road::PortRefused},
      {"any other error", Kind::Other, false, Road::Failed},
      {"any other error, something listening", Kind::Other, true, Road::Failed},
  };
  for (const auto& c : cases)
    EXPECT_EQ(bindFailureRoad(c.kind, c.somethingListens), c.want) << c.name;
}

TEST(BindFailure, ARefusedPortNamesItsCauseAndTheWayOut) {
  const std::string text = portRefusedText(47290);
  EXPECT_NE(text.find("port 47290 "), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with("; start Kelvorn with -port N")) << text;
#ifdef _WIN32
  EXPECT_NE(text.find("reserved by Windows"), std::string::npos) << text;
  EXPECT_NE(text.find("netsh interface ipv4 show excludedportrange protocol=tcp"),
            std::string::npos)
      << text;
#else
  EXPECT_NE(text.find("needs privileges"), std::string::npos) << text;
#endif
  EXPECT_EQ(portInUseText(80), "port 80 is in use by another program; start Kelvorn with -port N");
}

// What decides between "in use" and "refused" on this computer: the socket
// tables, not a connection to the port.
TEST(BindFailure, SomethingListensOnlyOnAPortWithAListener) {
  auto server = HttpServer::listen("127.0.0.1:0");
  ASSERT_TRUE(server) << server.error().message;
  const int port = (*server)->port();
  Discovery discovery;
  EXPECT_TRUE(somethingListensOn(discovery, port));
  server->reset();
  EXPECT_FALSE(somethingListensOn(discovery, port));
}

}  // namespace
}  // namespace kelvorn
