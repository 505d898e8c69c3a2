// Writes JSON text straight into a string, for the documents Kelvorn sends
// most often (a snapshot of a thousand rows is encoded on every change):
// no document tree is built. The output is byte for byte what dumpJson
// writes for the same values: the same layout, "<", ">" and "&" escaped,
// and invalid UTF-8 replaced by U+FFFD, one for each byte that is not part
// of a valid sequence.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kelvorn {

class JsonWriter {
 public:
  // Compact when indent < 0, else that many spaces per level.
  explicit JsonWriter(int indent = -1) : indent_(indent) {}
  // Hands the text on to sink in pieces of about chunk bytes, each cut
  // between two members or values (never inside a string, so never inside
  // a UTF-8 sequence); take() returns the rest. A large document is never
  // held whole.
  using Sink = std::function<void(std::string_view)>;
  JsonWriter(int indent, Sink sink, std::size_t chunk = 64 * 1024);

  JsonWriter& beginObject() { return open('{'); }
  JsonWriter& endObject() { return close('}'); }
  JsonWriter& beginArray() { return open('['); }
  JsonWriter& endArray() { return close(']'); }
  JsonWriter& key(std::string_view name);
  JsonWriter& value(std::string_view text);
  JsonWriter& value(const char* text) { return value(std::string_view(text)); }
  JsonWriter& value(std::int64_t n);
  JsonWriter& value(int n) { return value(static_cast<std::int64_t>(n)); }
  JsonWriter& value(bool b);
  JsonWriter& null();

  // Room for a document of about this many bytes, so that a large one is
  // not copied over and over as it grows.
  void reserve(std::size_t bytes) { out_.reserve(bytes); }
  // The text written and not yet handed to a sink.
  std::string take() { return std::move(out_); }

 private:
  JsonWriter& open(char bracket);
  JsonWriter& close(char bracket);
  void beforeValue();
  void spill();
  void newline();
  void string(std::string_view text);

  int indent_;
  int depth_ = 0;
  bool first_ = true;      // no member yet at this level
  bool afterKey_ = false;  // a value follows its key on the same line
  std::string out_;
  Sink sink_;
  std::size_t chunk_ = 0;
};

}  // namespace kelvorn
