#include "scan/restarts.h"

#include "scan/sharing.h"

namespace kelvorn {

bool restartOf(const Listener& was, const Listener& now) {
  if (was.Process.empty() || was.PID == now.PID) return false;
  return was.Proto == now.Proto && was.Port == now.Port && was.Process == now.Process &&
         was.Path == now.Path && sameAddresses(was.Addr, now.Addr);
}

}  // namespace kelvorn
