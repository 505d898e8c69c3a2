// The answer to a server that asks for a client certificate, with a fake
// client whose sends end as each case scripts (the TLS layers the tests run
// on do not report such a request to the caller: OpenSSL's and wine's answer
// it themselves).
#include "probe/client_certificate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvorn {
namespace {

enum class Ending { Head, CertificateAsked, Refused };

const char* name(Ending e) {
  switch (e) {
    case Ending::Head:
      return "head";
    case Ending::CertificateAsked:
      return "certificate asked";
    case Ending::Refused:
      return "refused";
  }
  return "?";
}

TEST(ClientCertificate, DeclinesOnceAndSendsAgain) {
  using enum Ending;
  struct {
    const char* what;
    std::vector<Ending> sends;  // how each send ends, in order
    bool declineWorks;
    Ending want;
    const char* steps;
  } cases[] = {
      {"answers at once", {Head}, true, Head, "send"},
      {"fails at once", {Refused}, true, Refused, "send"},
      {"asks, then answers", {CertificateAsked, Head}, true, Head, "send decline send"},
      {"asks, then refuses", {CertificateAsked, Refused}, true, Refused, "send decline send"},
      {"keeps asking",
       {CertificateAsked, CertificateAsked, Head},
       true,
       CertificateAsked,
       "send decline send"},
      {"the client takes no refusal",
       {CertificateAsked, Head},
       false,
       CertificateAsked,
       "send decline"},
  };
  for (const auto& c : cases) {
    std::string steps;
    std::size_t next = 0;
    auto step = [&](const char* s) { steps += steps.empty() ? s : std::string(" ") + s; };
    const Ending got = sendDecliningCertificate(
        [&] {
          step("send");
          return next < c.sends.size() ? c.sends[next++] : Refused;
        },
        [](Ending e) { return e == CertificateAsked; },
        [&] {
          step("decline");
          return c.declineWorks;
        });
    EXPECT_STREQ(name(c.want), name(got)) << c.what;
    EXPECT_EQ(c.steps, steps) << c.what;
  }
}

}  // namespace
}  // namespace kelvorn
