#include "probe/certificate.h"

#include <gtest/gtest.h>

namespace kelvorn {
namespace {

TEST(Certificate, DatesInBothFormsOfLibcurl) {
  struct {
    const char* text;
    std::optional<std::int64_t> want;
  } cases[] = {
      {"Dec 22 08:28:03 2026 GMT", 1797928083},
      {"Jan  1 00:00:00 2001 GMT", 978307200},  // the day padded with a space
      {"Dec 31 23:59:59 9999 GMT", 253402300799},
      {"2001-01-01 00:00:00 GMT", 978307200},
      {"Feb 30 00:00:00 2001 GMT", std::nullopt},
      {"Jan  1 00:00:00 2001", std::nullopt},  // no time zone
      {"Foo  1 00:00:00 2001 GMT", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseCertificateDate(c.text), c.want) << c.text;
}

// The same name as OpenSSL (through libcurl) and Windows write it reads
// the same.
TEST(Certificate, NamesReadAlikeFromBothPlatforms) {
  struct {
    std::string shown;
    const char* want;
  } cases[] = {
      {shownName(parseOneLineName("O = Kelvorn Test, CN = localhost")), "localhost"},
      {shownName(parseOneLineName("C = DE, O = Kelv\\C3\\B6rn, OU = \"Ops, Dev\"")),
       "C=DE, O=Kelv\xC3\xB6rn, OU=Ops, Dev"},
      {shownName(parseX500Name("C=DE, O=Kelv\xC3\xB6rn, OU=\"Ops, Dev\"")),
       "C=DE, O=Kelv\xC3\xB6rn, OU=Ops, Dev"},
      {shownName(parseOneLineName("ST = Bavaria, emailAddress = a@b.example")),
       "ST=Bavaria, emailAddress=a@b.example"},
      {shownName(parseX500Name("S=Bavaria, E=a@b.example")),
       "ST=Bavaria, emailAddress=a@b.example"},
      {shownName(parseOneLineName("")), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.shown, c.want);
}

TEST(Certificate, FromLibcurlLines) {
  const std::vector<std::string> lines = {
      "Subject:O = Kelvorn Test, CN = localhost", "Issuer:O = Kelvorn Test, CN = localhost",
      "Version:2", "Start date:Dec 17 08:28:03 2026 GMT", "Expire date:Dec 22 08:28:03 2026 GMT"};
  const Probe::Certificate c = certificateFromLines(lines);
  EXPECT_EQ(c.Subject, "localhost");
  EXPECT_EQ(c.Issuer, "localhost");
  EXPECT_EQ(c.Expires, 1797928083);
  EXPECT_TRUE(c.SelfSigned);
  EXPECT_TRUE(certificateFromLines(std::vector<std::string>{"Version:2"}).empty());
}

}  // namespace
}  // namespace kelvorn
