#include <process.h>

#include "app/instance.h"

namespace kelvorn {

// Windows ends a program without signals that could be caught here; the
// next copy on the port finds the file stale when its key goes unanswered.
void removeInstanceFileOnSignals(const std::string&, const std::string&, int) {}

std::int64_t currentPid() {
  return _getpid();
}

}  // namespace kelvorn
