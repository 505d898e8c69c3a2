#include "server/http/gzip.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <random>

namespace kelvorn {
namespace {

std::string gunzip(const std::string& in) {
  z_stream z{};
  if (inflateInit2(&z, 15 + 16) != Z_OK) return "<inflateInit failed>";
  std::string out;
  char buf[65536];
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buf, sizeof buf - z.avail_out);
  }
  const bool whole = rc == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  return whole ? out : "<not one whole gzip member>";
}

// Text that compresses like a snapshot: repeated keys with varying values,
// and a stretch that does not compress at all.
std::string sample(std::size_t rows) {
  std::mt19937 rng(7);
  std::string out = "{\"rows\":[";
  for (std::size_t i = 0; i < rows; ++i) {
    out += "{\"port\":" + std::to_string(1000 + i) + ",\"title\":\"";
    for (int k = 0; k < 20; ++k) out += static_cast<char>('a' + rng() % 26);
    out += "\"},";
  }
  return out;
}

// A start compressed once and joined to different ends decodes to the
// start followed by each end, with the gzip trailer's CRC and length of
// the whole (inflate checks both).
TEST(Gzip, AStartMadeOnceJoinsAnyEnd) {
  struct {
    const char* name;
    std::string start;
    std::string end;
  } cases[] = {
      {"a snapshot and its state", sample(1000), ",\"lastScan\":1700000000,\"scanning\":false}\n"},
      {"the scanning flag set", sample(1000), ",\"lastScan\":1700000000,\"scanning\":true}\n"},
      {"an empty end", sample(10), ""},
      {"an empty start", "", "{\"rows\":null}\n"},
      {"a start larger than zlib's window", sample(20000), "}"},
      {"bytes of every value", std::string("\0\x01\xff\x80 end", 8), std::string(70000, '\xff')},
  };
  for (const auto& c : cases) {
    auto start = deflateStart(c.start, 1);
    ASSERT_TRUE(start) << c.name;
    EXPECT_EQ(start->size, c.start.size()) << c.name;
    auto joined = gzipJoined(*start, c.end, 1);
    ASSERT_TRUE(joined) << c.name;
    EXPECT_EQ(gunzip(*joined), c.start + c.end) << c.name;
    // The same as compressing the whole in one go decodes to.
    EXPECT_EQ(gunzip(*joined), gunzip(*gzipText(c.start + c.end, 1))) << c.name;
  }
}

}  // namespace
}  // namespace kelvorn
