#include "core/linux/proc_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "core/linux/fd.h"

namespace kelvorn {

std::optional<std::string> readProcFile(const std::string& path, std::size_t limit) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  std::string out;
  std::size_t size = 0;
  while (size < limit) {
    const std::size_t piece = std::min<std::size_t>(limit - size, 256 * 1024);
    out.resize(size + piece);
    const ssize_t n = ::read(fd.get(), out.data() + size, piece);
    if (n <= 0) break;
    size += static_cast<std::size_t>(n);
  }
  out.resize(size);
  return out;
}

}  // namespace kelvorn
