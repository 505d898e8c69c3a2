// Random bytes on Windows: the system-preferred generator of CNG.
#include <windows.h>

#include <bcrypt.h>

#include "core/secret.h"

namespace kelvorn {

std::expected<std::string, std::string> systemRandomBytes(std::size_t n) {
  std::string out(n, '\0');
  NTSTATUS status = BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(out.data()),
                                    static_cast<ULONG>(n), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (status < 0) {
    return std::unexpected("no random bytes: BCryptGenRandom failed with status " +
                           std::to_string(static_cast<unsigned long>(status)));
  }
  return out;
}

}  // namespace kelvorn
