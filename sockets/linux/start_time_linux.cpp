#include "core/linux/proc_file.h"
#include "sockets/start_time.h"

namespace kelvorn {

std::uint64_t processStartTime(std::uint32_t pid) {
  if (pid == 0) return 0;
  // The line is a few hundred bytes; the name in it is at most 64.
  auto stat = readProcFile("/proc/" + std::to_string(pid) + "/stat", 4096);
  if (!stat) return 0;
  return statStartTime(*stat).value_or(0);
}

}  // namespace kelvorn
