#include <gtest/gtest.h>

#include "probe/url.h"

namespace kelvorn {
namespace {

TEST(Url, Resolve) {
  struct {
    const char* base;
    const char* ref;
    const char* want;
  } cases[] = {
      {"http://127.0.0.1:8080/", "/login", "http://127.0.0.1:8080/login"},
      {"http://127.0.0.1:8080/a/b", "c?d=1", "http://127.0.0.1:8080/a/c?d=1"},
      {"http://127.0.0.1:8080/a/b", "../x", "http://127.0.0.1:8080/x"},
      {"http://127.0.0.1:8080/a/b?q", "?r", "http://127.0.0.1:8080/a/b?r"},
      {"http://127.0.0.1:8080/a/b?q", "#frag", "http://127.0.0.1:8080/a/b?q"},
      {"http://127.0.0.1:8080/", "//example.test:81/p", "http://example.test:81/p"},
      {"http://127.0.0.1:8080/", "https://[::1]:8443/s/./t/../u", "https://[::1]:8443/s/u"},
      {"http://h:1/", "HTTP://H:2/", "http://H:2/"},
      {"http://h:1/", "file:///etc/hostname", "file:///etc/hostname"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.want, resolveUrl(c.base, c.ref)) << c.ref;
}

TEST(Url, Parse) {
  struct {
    const char* url;
    const char* want;  // urlText, or "" for refused
    const char* authority;
  } cases[] = {
      {"http://127.0.0.1:5173/", "http://127.0.0.1:5173/", "127.0.0.1:5173"},
      {"https://[::1]:8443/", "https://[::1]:8443/", "[::1]:8443"},
      {"http://example.test", "http://example.test:80/", "example.test"},
      {"https://example.test/a b?c=<d>", "https://example.test:443/a%20b?c=%3Cd%3E", "example.test"},
      {"http://user:pw@h:81/", "http://h:81/", "h:81"},
      {"file:///etc/hostname", "", ""},
      {"ftp://h/", "", ""},
      {"gopher://h:70/", "", ""},
      {"http:///nohost", "", ""},
      {"http://h:0/", "", ""},
      {"http://h:65536/", "", ""},
      {"http://h:+80/", "", ""},
      {"http://bad host/", "", ""},
      {"http://[fe80::1%eth0]:80/", "", ""},
      {"http://h/\x01", "", ""},
  };
  for (const auto& c : cases) {
    auto p = parseHttpUrl(c.url);
    EXPECT_EQ(c.want, p ? urlText(p->target) : std::string()) << c.url;
    if (p) {
      EXPECT_EQ(c.authority, p->authority) << c.url;
    }
  }
}

TEST(Url, Relative) {
  EXPECT_TRUE(isRelativeRef("/x"));
  EXPECT_TRUE(isRelativeRef("//h/x"));
  EXPECT_FALSE(isRelativeRef("a:b/c"));
  EXPECT_FALSE(isRelativeRef("http://h/"));
  EXPECT_FALSE(isRelativeRef("file:///x"));
}

}  // namespace
}  // namespace kelvorn
