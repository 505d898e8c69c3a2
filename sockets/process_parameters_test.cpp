// The working folder read from a process's memory, on hand-made memory
// images: the PEB, the process parameters and the folder's text placed at
// the offsets of a 64-bit process and of the 32-bit side of a WOW64 one.
#include "sockets/process_parameters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

namespace kelvorn {
namespace {

// A process's memory: regions of bytes at their addresses. Reads that
// leave a region fail, as ReadProcessMemory does at an unmapped page.
struct Memory {
  std::map<std::uint64_t, std::vector<std::byte>> regions;
  int reads = 0;

  void put(std::uint64_t address, std::vector<std::byte> bytes) {
    regions[address] = std::move(bytes);
  }
  void putValue(std::uint64_t address, std::uint64_t value, std::size_t size) {
    std::vector<std::byte> b(size);
    for (std::size_t i = 0; i < size; ++i) b[i] = std::byte(value >> (8 * i));
    put(address, std::move(b));
  }
  // A counted text's header in the layout of pointerSize.
  void putText(std::uint64_t address, std::uint16_t length, std::uint16_t capacity,
               std::uint64_t chars, std::size_t pointerSize) {
    std::vector<std::byte> b(countedTextSize(pointerSize), std::byte{0xEE});
    b[0] = std::byte(length & 0xFF);
    b[1] = std::byte(length >> 8);
    b[2] = std::byte(capacity & 0xFF);
    b[3] = std::byte(capacity >> 8);
    const std::size_t at = pointerSize == 4 ? 4 : 8;
    for (std::size_t i = 0; i < pointerSize; ++i) b[at + i] = std::byte(chars >> (8 * i));
    put(address, std::move(b));
  }
  void putChars(std::uint64_t address, std::u16string_view text) {
    std::vector<std::byte> b(text.size() * 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
      b[2 * i] = std::byte(text[i] & 0xFF);
      b[2 * i + 1] = std::byte(text[i] >> 8);
    }
    put(address, std::move(b));
  }
  ReadMemory reader() {
    return [this](std::uint64_t address, std::span<std::byte> into) {
      ++reads;
      auto it = regions.upper_bound(address);
      if (it == regions.begin()) return false;
      --it;
      const std::uint64_t off = address - it->first;
      if (off + into.size() > it->second.size()) return false;
      std::memcpy(into.data(), it->second.data() + off, into.size());
      return true;
    };
  }
};

constexpr std::uint64_t kPeb = 0x7FF0'0000'1000, kParams = 0x2000'0000, kChars = 0x3000'0000;
constexpr std::uint64_t kPeb32 = 0x00A0'1000, kParams32 = 0x0050'0000, kChars32 = 0x0060'0000;

// A process whose parameters say its folder is text.
Memory processWith(const ProcessParametersLayout& lay, std::u16string_view text) {
  const bool wow = lay.pointerSize == 4;
  Memory m;
  const std::uint64_t peb = wow ? kPeb32 : kPeb, params = wow ? kParams32 : kParams,
                      chars = wow ? kChars32 : kChars;
  m.putValue(peb + lay.parametersAt, params, lay.pointerSize);
  const auto bytes = static_cast<std::uint16_t>(text.size() * 2);
  m.putText(params + lay.currentDirectoryAt, bytes, static_cast<std::uint16_t>(bytes + 2), chars,
            lay.pointerSize);
  m.putChars(chars, text);
  return m;
}

std::string shown(const std::optional<std::u16string>& s) {
  if (!s) return "(none)";
  std::string out;
  for (char16_t c : *s) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

TEST(CountedText, DecodesBothPointerSizes) {
  const std::vector<std::byte> wide = {
      std::byte{0x10}, std::byte{0x00}, std::byte{0x12}, std::byte{0x00},  // 16, 18
      std::byte{0xEE}, std::byte{0xEE}, std::byte{0xEE}, std::byte{0xEE},  // alignment
      std::byte{0x08}, std::byte{0x07}, std::byte{0x06}, std::byte{0x05},
      std::byte{0x04}, std::byte{0x03}, std::byte{0x02}, std::byte{0x01}};
  EXPECT_EQ(decodeCountedText(wide, 8), (CountedText{16, 18, 0x0102030405060708}));
  const std::vector<std::byte> narrow = {std::byte{0x02}, std::byte{0x01}, std::byte{0x04},
                                         std::byte{0x03}, std::byte{0x44}, std::byte{0x33},
                                         std::byte{0x22}, std::byte{0x11}};
  EXPECT_EQ(decodeCountedText(narrow, 4), (CountedText{0x0102, 0x0304, 0x11223344}));
  EXPECT_EQ(countedTextSize(8), 16u);
  EXPECT_EQ(countedTextSize(4), 8u);
  EXPECT_FALSE(decodeCountedText(std::span(narrow).first(7), 4));
  EXPECT_FALSE(decodeCountedText(std::span(wide).first(15), 8));
}

// Each layout reads its own process's folder; the other's offsets do not.
TEST(WorkingFolder, EachLayoutAtItsOwnOffsets) {
  for (const auto* lay : {&kNativeParameters, &kWow64Parameters}) {
    const bool wow = lay->pointerSize == 4;
    Memory m = processWith(*lay, u"C:\\work\\app\\");
    EXPECT_EQ(shown(readWorkingFolder(m.reader(), wow ? kPeb32 : kPeb, *lay)), "C:\\work\\app")
        << lay->pointerSize;
    const auto& other = wow ? kNativeParameters : kWow64Parameters;
    EXPECT_EQ(shown(readWorkingFolder(m.reader(), wow ? kPeb32 : kPeb, other)), "(none)")
        << lay->pointerSize;
  }
  EXPECT_EQ(kNativeParameters.parametersAt, 0x20u);
  EXPECT_EQ(kNativeParameters.currentDirectoryAt, 0x38u);
  EXPECT_EQ(kWow64Parameters.parametersAt, 0x10u);
  EXPECT_EQ(kWow64Parameters.currentDirectoryAt, 0x24u);
}

TEST(WorkingFolder, RootsKeepTheirSeparator) {
  struct {
    const char16_t* folder;
    const char* want;
  } cases[] = {
      {u"C:\\", "C:\\"},
      {u"D:\\src\\", "D:\\src"},
      {u"D:\\src", "D:\\src"},
      {u"\\\\server\\share\\", "\\\\server\\share"},
  };
  for (const auto& c : cases) {
    Memory m = processWith(kNativeParameters, c.folder);
    EXPECT_EQ(shown(readWorkingFolder(m.reader(), kPeb, kNativeParameters)), c.want) << c.want;
  }
}

// Nothing is read through a null address, and a text whose counts do not
// make sense is no folder.
TEST(WorkingFolder, NullAddressesAndBadCountsGiveNone) {
  for (const auto* lay : {&kNativeParameters, &kWow64Parameters}) {
    const bool wow = lay->pointerSize == 4;
    const std::uint64_t peb = wow ? kPeb32 : kPeb, params = wow ? kParams32 : kParams,
                        chars = wow ? kChars32 : kChars;
    const std::size_t ps = lay->pointerSize;
    struct {
      const char* what;
      std::function<void(Memory&)> spoil;
      std::uint64_t peb;
    } cases[] = {
        {"null PEB", [](Memory&) {}, 0},
        {"null parameters", [&](Memory& m) { m.putValue(peb + lay->parametersAt, 0, ps); }, peb},
        {"null characters",
         [&](Memory& m) { m.putText(params + lay->currentDirectoryAt, 8, 10, 0, ps); }, peb},
        {"empty",
         [&](Memory& m) { m.putText(params + lay->currentDirectoryAt, 0, 10, chars, ps); }, peb},
        {"odd length",
         [&](Memory& m) { m.putText(params + lay->currentDirectoryAt, 7, 10, chars, ps); }, peb},
        {"length above capacity",
         [&](Memory& m) { m.putText(params + lay->currentDirectoryAt, 12, 10, chars, ps); }, peb},
        {"characters unreadable",
         [&](Memory& m) { m.putText(params + lay->currentDirectoryAt, 400, 400, chars, ps); }, peb},
    };
    for (const auto& c : cases) {
      Memory m = processWith(*lay, u"C:\\app");
      c.spoil(m);
      m.reads = 0;
      EXPECT_EQ(shown(readWorkingFolder(m.reader(), c.peb, *lay)), "(none)")
          << c.what << " " << ps;
      if (c.peb == 0) {
        EXPECT_EQ(m.reads, 0) << "nothing read through a null PEB";
      }
    }
  }
}

// A folder being changed while it is read counts only once two readings
// in a row agree; one that never settles gives none.
TEST(WorkingFolder, ReadUntilTwoReadingsAgree) {
  Memory m = processWith(kNativeParameters, u"C:\\old");
  const ReadMemory plain = m.reader();
  // The characters' region changes after each read of it.
  std::vector<std::u16string> versions = {u"C:\\new", u"C:\\old", u"C:\\old", u"C:\\old"};
  std::size_t charReads = 0;
  bool settles = true;
  const ReadMemory changing = [&](std::uint64_t address, std::span<std::byte> into) {
    const bool ok = plain(address, into);
    if (address == kChars) {
      const std::u16string& next =
          settles ? versions[std::min(++charReads, versions.size() - 1)]
                  : (++charReads % 2 ? std::u16string(u"C:\\aaa") : std::u16string(u"C:\\bbb"));
      m.putChars(kChars, next);
    }
    return ok;
  };
  m.putChars(kChars, u"C:\\new");
  EXPECT_EQ(shown(readWorkingFolder(changing, kPeb, kNativeParameters)), "C:\\old");
  EXPECT_EQ(charReads, 3u) << "new, old, old";

  settles = false;
  charReads = 0;
  EXPECT_EQ(shown(readWorkingFolder(changing, kPeb, kNativeParameters)), "(none)");
  EXPECT_EQ(charReads, 4u);
}

}  // namespace
}  // namespace kelvorn
