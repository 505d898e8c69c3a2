// The Windows test build has no TLS server library: the web probe suite's
// in-process HTTPS cases run on Linux only. The certificate table
// (https_servers_test.cpp) reaches HTTPS servers on the Linux side through
// tls_servers.py, and so runs on both builds.
#include "tests/support/fixture_server.h"

namespace kelvorn::testing {

bool tlsFixtureAvailable() { return false; }

std::unique_ptr<FixtureStream> tlsServerStream(std::intptr_t) { return nullptr; }

}  // namespace kelvorn::testing
