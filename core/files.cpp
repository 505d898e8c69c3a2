#include "core/files.h"

#include <cerrno>

namespace kelvorn {
namespace {

std::error_code errnoCode(int err) {
  return std::error_code(err, std::generic_category());
}

}  // namespace

std::expected<void, FileFailure> writeFileAtomically(const std::filesystem::path& target,
                                                     std::string_view text,
                                                     const AtomicWrite& how) {
  auto file = createExclusive(how.temp, how.access);
  if (!file && file.error() == EEXIST && how.reclaimTemp) {
    std::error_code ignored;
    std::filesystem::remove(how.temp, ignored);
    file = createExclusive(how.temp, how.access);
  }
  if (!file) return std::unexpected(FileFailure{FileFailure::Create, errnoCode(file.error())});

  auto written = writeAll(*file, text, how.durable);
  int err = written ? 0 : written.error();
  if (!file->close() && written && how.durable) {
    written = std::unexpected(errno);
    err = errno;
  }
  std::error_code ignored;
  if (!written) {
    std::filesystem::remove(how.temp, ignored);
    return std::unexpected(FileFailure{FileFailure::Write, errnoCode(err)});
  }
  if (std::error_code ec = replaceFile(how.temp, target)) {
    std::filesystem::remove(how.temp, ignored);
    return std::unexpected(FileFailure{FileFailure::Replace, ec});
  }
  return {};
}

}  // namespace kelvorn
