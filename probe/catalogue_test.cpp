#include <gtest/gtest.h>

#include "probe/catalogue.h"
#include "probe/probe.h"

namespace kelvorn {
namespace {

TEST(Catalogue, Ports) {
  struct {
    int port;
    const char* name;
    const char* kind;
    bool passive;
    bool found;
  } cases[] = {
      {1880, "Node-RED", "web", false, true},
      {1883, "MQTT", "industrial", true, true},
      {8443, "HTTPS web", "web", false, true},
      {443, "HTTPS web", "web", false, true},
      {53, "DNS", "system", true, true},
      {20, "FTP data", "other", true, true},
      {49664, "Windows RPC (dynamic)", "system", true, true},
      {9100, "Raw printing", "other", true, true},
      {9107, "Raw printing", "other", true, true},
      {9108, "", "", false, false},
      {0, "", "", false, false},
      {81, "", "", false, false},
      {65535, "", "", false, false},
  };
  for (const auto& c : cases) {
    KnownLookup k = lookupPort(c.port);
    EXPECT_EQ(c.found, k.found) << c.port;
    EXPECT_EQ(c.name, k.entry.Name) << c.port;
    EXPECT_EQ(c.kind, k.entry.Kind) << c.port;
    EXPECT_EQ(c.passive, k.entry.Passive) << c.port;
  }
}

// Every non-web entry is connect-only and every web entry is not; the
// catalogue has 46 ports plus the eight raw printing ports.
TEST(Catalogue, PassiveMatchesKind) {
  int count = 0;
  for (int port = 0; port <= 65535; ++port) {
    KnownLookup k = lookupPort(port);
    if (!k.found) continue;
    ++count;
    EXPECT_EQ(k.entry.Kind != "web", k.entry.Passive) << port;
  }
  EXPECT_EQ(54, count);
}

TEST(Catalogue, ServiceFromProcess) {
  struct {
    const char* process;
    const char* want;
  } cases[] = {
      {"Code.exe", "VS Code"},
      {"code", "VS Code"},
      {"NODE.EXE", "Node.js app"},
      {"com.docker.backend.exe", "Docker Desktop"},
      {"ms-teams.exe", "Microsoft Teams"},
      {"opcenum.exe", "OPC enumerator"},
      {"System", ""},
      {"svchost.exe", ""},
      {"node64.exe", ""},
      {"node.exe.exe", ""},
      {" node.exe", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.want, serviceFromProcess(c.process)) << c.process;
}

// The table that compile-time lists are built from is what lookupPort
// serves, in ascending order of port.
TEST(Catalogue, TableMatchesLookup) {
  int previous = 0;
  for (const CataloguePort& e : kCataloguePorts) {
    EXPECT_LT(previous, e.port);
    previous = e.port;
    KnownLookup k = lookupPort(e.port);
    EXPECT_TRUE(k.found) << e.port;
    EXPECT_EQ(e.name, k.entry.Name) << e.port;
    EXPECT_EQ(e.kind, k.entry.Kind) << e.port;
    EXPECT_EQ(e.passive, k.entry.Passive) << e.port;
  }
}

}  // namespace
}  // namespace kelvorn
