// Where a Windows process keeps its working folder, read from its memory:
// the process environment block (PEB) holds the address of the process
// parameters, and they hold the current directory as a counted UTF-16 text
// (its length and capacity in bytes, then the address of its characters). A
// 64-bit process and the 32-bit side of a WOW64 process lay these out with
// their own pointer size, and a 32-bit program keeps its folder up to date
// only on its own side. Plain code on a memory-reading function, so the
// offsets and the decoding are tested on every platform, on hand-made bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace kelvorn {

struct ProcessParametersLayout {
  std::size_t pointerSize;         // 8 or 4
  std::size_t parametersAt;        // in the PEB: the parameters' address
  std::size_t currentDirectoryAt;  // in the parameters: the counted text
};

// Windows documents the PEB up to the parameters' address (after 2 bytes,
// a flag, a byte and two pointers, then the loader data's pointer) and the
// parameters up to the image path (16 bytes, then ten pointers); the
// current directory is the sixth and seventh of those pointers' room, and
// has kept its place in every release.
inline constexpr ProcessParametersLayout kNativeParameters{8, 0x20, 0x38};
inline constexpr ProcessParametersLayout kWow64Parameters{4, 0x10, 0x24};

// A counted UTF-16 text as it lies in memory: two 2-byte counts (length and
// capacity, in bytes), then the address of the characters, aligned to the
// pointer size (16 bytes in all for 8-byte pointers, 8 for 4-byte ones).
struct CountedText {
  std::uint16_t length = 0;
  std::uint16_t capacity = 0;
  std::uint64_t address = 0;
  bool operator==(const CountedText&) const = default;
};
std::size_t countedTextSize(std::size_t pointerSize);
// Decodes one from its first countedTextSize bytes (little-endian);
// nullopt for a shorter span.
std::optional<CountedText> decodeCountedText(std::span<const std::byte> bytes,
                                             std::size_t pointerSize);

// Copies into.size() bytes of the process's memory at address into into;
// false when they cannot all be read.
using ReadMemory = std::function<bool(std::uint64_t address, std::span<std::byte> into)>;

// The working folder of the process whose PEB is at peb, as UTF-16 code
// units: nullopt for a null PEB, parameters or characters, for a length
// that is 0, odd or above the capacity, and for a folder that never read
// the same twice in a row in a few attempts (the process was changing it).
// A last separator goes, except at a drive's root ("C:\").
std::optional<std::u16string> readWorkingFolder(const ReadMemory& read, std::uint64_t peb,
                                                const ProcessParametersLayout& layout);

}  // namespace kelvorn
