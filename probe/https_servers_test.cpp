// The probe against HTTPS servers whose certificates a browser would
// refuse, and servers that ask for a client certificate. The servers run on
// OpenSSL outside the test (probe/tls_servers.py starts them and this test),
// so the Windows build under wine meets the same handshakes as Linux.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "probe/probe.h"

namespace kelvorn {
namespace {

// Numbers by server name, from "name=number,name=number" in the variable:
// the servers' ports, and the expiry of certificates made at run time.
std::map<std::string, std::int64_t> byServer(const char* variable) {
  std::map<std::string, std::int64_t> out;
  const char* list = std::getenv(variable);
  if (!list) return out;
  std::string_view rest = list;
  while (!rest.empty()) {
    const std::string_view item = rest.substr(0, rest.find(','));
    rest.remove_prefix(std::min(rest.size(), item.size() + 1));
    const std::size_t eq = item.find('=');
    if (eq == std::string_view::npos) continue;
    std::int64_t n = 0;
    const std::string_view digits = item.substr(eq + 1);
    if (std::from_chars(digits.data(), digits.data() + digits.size(), n).ec == std::errc())
      out[std::string(item.substr(0, eq))] = n;
  }
  return out;
}

std::map<std::string, std::int64_t> serverPorts() {
  return byServer("KELVORN_TLS_SERVERS");
}

// The probe checks no certificate: whatever a browser would say of it, the
// row shows the server's status and title. A server that only asks for a
// client certificate gets none and answers all the same; one that insists
// never answers.
TEST(HttpsServers, AnswerWhateverTheirCertificate) {
  const auto ports = serverPorts();
  if (ports.empty()) GTEST_SKIP() << "run through probe/tls_servers.py";
  const std::string open = "Port open, does not speak HTTP";
  struct {
    const char* server;
    int status;
    const char* title;
    std::string note;
  } cases[] = {
      {"self-signed", 200, "self-signed", ""},
      {"expired", 200, "expired", ""},
      {"wrong-name", 200, "wrong-name", ""},
      {"client-cert", 200, "client-cert", ""},
      {"client-cert-tls1.2", 200, "client-cert-tls1.2", ""},
      {"client-cert-needed", 0, "", open},
  };
  for (const auto& c : cases) {
    const auto port = ports.find(c.server);
    if (port == ports.end()) {
      ADD_FAILURE() << "no server " << c.server;
      continue;
    }
    Probe p = probeTCP("127.0.0.1", static_cast<int>(port->second), "", kLocalProbeTimeout);
    EXPECT_EQ(c.status, p.Status) << c.server;
    EXPECT_EQ(c.title, p.Title) << c.server;
    EXPECT_EQ(c.note, p.Note) << c.server;
    if (c.status != 0) {
      EXPECT_EQ("Web (HTTPS)", p.Service) << c.server;
      EXPECT_EQ("tls-servers", p.Server) << c.server;
    }
  }
}

// The row keeps the certificate of its HTTPS answer, the same on both
// platforms: the common name, else the whole name; the expiry in Unix
// seconds; self-signed when subject and issuer are one name.
TEST(HttpsServers, KeepTheirCertificate) {
  const auto ports = serverPorts();
  if (ports.empty()) GTEST_SKIP() << "run through probe/tls_servers.py";
  const auto made = byServer("KELVORN_TLS_EXPIRES");
  struct {
    const char* server;
    const char* issuer;
    std::int64_t expires;
    bool selfSigned;
  } cases[] = {
      {"self-signed", "localhost", 253402300799, true},  // 9999-12-31 23:59:59
      {"expired", "localhost", 978307200, true},         // 2001-01-01
      {"five-days", "localhost", made.contains("five-days") ? made.at("five-days") : -1, true},
      {"one-year", "O=Kelv\xC3\xB6rn Fixture, OU=Test CA",
       made.contains("one-year") ? made.at("one-year") : -1, false},
  };
  for (const auto& c : cases) {
    const auto port = ports.find(c.server);
    if (port == ports.end()) {
      ADD_FAILURE() << "no server " << c.server;
      continue;
    }
    const Probe p = probeTCP("127.0.0.1", static_cast<int>(port->second), "", kLocalProbeTimeout);
    EXPECT_EQ(p.Cert.Subject, "localhost") << c.server;
    EXPECT_EQ(p.Cert.Issuer, c.issuer) << c.server;
    EXPECT_EQ(p.Cert.Expires, c.expires) << c.server;
    EXPECT_EQ(p.Cert.SelfSigned, c.selfSigned) << c.server;
  }
}

}  // namespace
}  // namespace kelvorn
