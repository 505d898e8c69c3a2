// One web attempt against an open TCP port, and the rules that turn a page
// into the one-line title the user sees.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace kelvorn {

// What one GET for "/" found out. Status 0 means no response was received;
// then every other value is empty too.
struct WebResult {
  int Status = 0;
  std::string Server;
  std::string Title;
  std::string Link;
  std::int64_t ElapsedMs = 0;
};

// Makes one attempt with scheme "http" or "https". Never fails: every
// failure is Status 0. The whole attempt, redirects and body included, ends
// within timeout + kWebGrace.
WebResult httpProbe(std::string_view scheme, const std::string& host, int port,
                    std::chrono::milliseconds timeout);

inline constexpr std::chrono::milliseconds kWebGrace{800};
// The most body bytes (after gzip decoding) that an attempt reads.
inline constexpr std::size_t kBodyLimit = 65536;

// The link the user opens for a web service on host:port.
std::string webLink(std::string_view scheme, std::string_view host, int port);

// The title of a page from the body bytes that were read and the response's
// Content-Type, by the title rules: <title> element, JSON body, short body.
std::string pageTitle(std::string_view body, std::string_view contentType);

// The raw text of the first <title> element, matched case-insensitively and
// across line breaks; false when there is none.
bool findTitle(std::string_view body, std::string_view& title);

// Decodes HTML character references: the HTML5 named set and numeric ones.
std::string decodeEntities(std::string_view s);

// Splits at Unicode white space and joins the pieces with single spaces.
std::string collapseSpace(std::string_view s);
// Removes Unicode white space from both ends.
std::string_view trimSpace(std::string_view s);

}  // namespace kelvorn
