// The server's certificate of a WinHTTP request, in the row's terms.
// Windows only.
#pragma once

#include "core/types.h"

namespace kelvorn {

// The leaf certificate of the TLS handshake of request (an HINTERNET);
// empty when the request made none.
Probe::Certificate serverCertificate(void* request);

}  // namespace kelvorn
