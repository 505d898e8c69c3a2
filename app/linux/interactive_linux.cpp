#include <signal.h>

#include "app/interactive.h"

namespace kelvorn {

void ignoreBrokenPipes() {
  ::signal(SIGPIPE, SIG_IGN);
}

}  // namespace kelvorn
