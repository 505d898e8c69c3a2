// The Windows test build has no TLS server library: the HTTPS cases of the
// web probe suite run on Linux only.
#include "probe/fixture_server.h"

namespace kelvorn::testing {

bool tlsFixtureAvailable() { return false; }

std::unique_ptr<FixtureStream> tlsServerStream(std::intptr_t) { return nullptr; }

}  // namespace kelvorn::testing
