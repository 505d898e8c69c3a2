#include <windows.h>

#include "core/win/handle.h"
#include "sockets/start_time.h"
#include "sockets/win/start_time_win.h"

namespace kelvorn {

std::uint64_t handleStartTime(void* process) {
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  return (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

std::uint64_t processStartTime(std::uint32_t pid) {
  if (pid <= 4) return 0;
  // The limited right is enough for GetProcessTimes and is granted for
  // most processes of other accounts too.
  UniqueHandle h(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!h) return 0;
  return handleStartTime(h.get());
}

}  // namespace kelvorn
