#include "sockets/process_parameters.h"

#include <array>
#include <vector>

namespace kelvorn {
namespace {

// Reads that disagree are retried; a process that keeps changing its folder
// this often has none worth showing.
constexpr int kReads = 4;

std::uint64_t leValue(std::span<const std::byte> bytes) {
  std::uint64_t v = 0;
  for (std::size_t i = bytes.size(); i-- > 0;) v = v << 8 | static_cast<std::uint64_t>(bytes[i]);
  return v;
}

std::optional<std::uint64_t> readPointer(const ReadMemory& read, std::uint64_t address,
                                         std::size_t pointerSize) {
  std::array<std::byte, 8> buf{};
  if (!read(address, std::span(buf).first(pointerSize))) return std::nullopt;
  return leValue(std::span(buf).first(pointerSize));
}

// One reading of the text: its header, then its characters.
struct Reading {
  CountedText header;
  std::u16string chars;
  bool operator==(const Reading&) const = default;
};

std::optional<Reading> readOnce(const ReadMemory& read, std::uint64_t at, std::size_t pointerSize) {
  std::array<std::byte, 16> raw{};
  const auto head = std::span(raw).first(countedTextSize(pointerSize));
  if (!read(at, head)) return std::nullopt;
  const auto text = decodeCountedText(head, pointerSize);
  if (!text || text->address == 0 || text->length == 0 || text->length % 2 != 0 ||
      text->length > text->capacity)
    return std::nullopt;
  std::vector<std::byte> bytes(text->length);
  if (!read(text->address, bytes)) return std::nullopt;
  Reading r{*text, std::u16string(text->length / 2, u'\0')};
  for (std::size_t i = 0; i < r.chars.size(); ++i) {
    r.chars[i] = static_cast<char16_t>(leValue(std::span(bytes).subspan(2 * i, 2)));
  }
  return r;
}

}  // namespace

std::size_t countedTextSize(std::size_t pointerSize) {
  return pointerSize == 4 ? 8 : 16;
}

std::optional<CountedText> decodeCountedText(std::span<const std::byte> bytes,
                                             std::size_t pointerSize) {
  if (bytes.size() < countedTextSize(pointerSize)) return std::nullopt;
  // With 8-byte pointers the address is aligned to 8, after 4 bytes of
  // padding.
  const std::size_t addressAt = pointerSize == 4 ? 4 : 8;
  CountedText t;
  t.length = static_cast<std::uint16_t>(leValue(bytes.first(2)));
  t.capacity = static_cast<std::uint16_t>(leValue(bytes.subspan(2, 2)));
  t.address = leValue(bytes.subspan(addressAt, pointerSize == 4 ? 4 : 8));
  return t;
}

std::optional<std::u16string> readWorkingFolder(const ReadMemory& read, std::uint64_t peb,
                                                const ProcessParametersLayout& layout) {
  if (peb == 0) return std::nullopt;
  const auto parameters = readPointer(read, peb + layout.parametersAt, layout.pointerSize);
  if (!parameters || *parameters == 0) return std::nullopt;
  // The process may be changing its folder while it is read: a reading
  // counts once the next one agrees with it.
  const std::uint64_t at = *parameters + layout.currentDirectoryAt;
  std::optional<Reading> last;
  for (int i = 0; i < kReads; ++i) {
    std::optional<Reading> now = readOnce(read, at, layout.pointerSize);
    if (!now) return std::nullopt;
    if (last && *last == *now) {
      std::u16string folder = std::move(now->chars);
      // "C:\work\app\" as the process keeps it, without the last
      // separator; a drive's root keeps it.
      if (folder.size() > 3 && (folder.back() == u'\\' || folder.back() == u'/')) folder.pop_back();
      return folder;
    }
    last = std::move(now);
  }
  return std::nullopt;
}

}  // namespace kelvorn
