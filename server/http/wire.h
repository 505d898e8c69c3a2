// The bytes of HTTP/1.1 that the transport reads and writes itself, as
// plain functions: the request target, reply heads, and the replies the
// transport sends on its own when no handler can answer.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "server/http/message.h"

namespace kelvorn {

// %XX escapes decoded; nothing when an escape is cut short or not hex.
std::optional<std::string> percentDecode(std::string_view s);

struct Target {
  std::string authority;  // the host an absolute target names, else empty
  std::string path;       // decoded, without the query
  std::string query;      // raw, without "?" and any fragment
};

// Splits a request target ("/a%20b?x=1", "http://host/p"); nothing when its
// path holds a bad escape.
std::optional<Target> splitTarget(std::string_view target);

// The status line and headers of a reply (version 10 or 11); the body
// follows as it is. A stream or a closing connection says so; a reply with
// a body says its length.
std::string replyHead(int version, const Response& res, bool keepAlive, bool stream,
                      std::size_t length);

// The whole reply to a request the transport could not read ("400 Bad
// Request", and the reason when there is one), with the headers every
// reply carries; the connection closes.
std::string malformedReply(std::string_view why, const Headers& everyReply = {});

// The interim reply that asks a client to send its body.
std::string continueReply(const Headers& everyReply = {});

// The reply when a handler failed in a way it did not answer itself.
Response internalErrorReply(const Headers& everyReply = {});

}  // namespace kelvorn
