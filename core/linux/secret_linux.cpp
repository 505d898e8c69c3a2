// Random bytes on Linux: the kernel's generator through getrandom, which
// blocks only until the generator has been seeded once after boot.
#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "core/secret.h"

namespace kelvorn {

std::expected<std::string, std::string> systemRandomBytes(std::size_t n) {
  std::string out(n, '\0');
  std::size_t done = 0;
  while (done < n) {
    ssize_t got = ::getrandom(out.data() + done, n - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(std::string("no random bytes: ") + std::strerror(errno));
    }
    done += static_cast<std::size_t>(got);
  }
  return out;
}

}  // namespace kelvorn
