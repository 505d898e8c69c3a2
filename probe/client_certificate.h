// What the probe does when an HTTPS server asks it for a client
// certificate. Web servers set up for optional client certificates, and
// the API servers of container platforms, ask without requiring one and
// answer a client that has none like any other. An HTTP client may stop at
// the request and leave the answer to its caller; the
// probe has no certificate, says so, and sends the request once more. A
// server that insists then refuses for itself, and its refusal stands.
#pragma once

#include <utility>

namespace kelvorn {

// Runs send (send the request, wait for the response head) and returns how
// it ended. When asked(ending) says the server wants a client certificate,
// runs decline (tell the client library there is none) and, if that worked,
// send once more. Once only: a server that keeps asking cannot hold the
// attempt in a loop.
template <class Send, class Asked, class Decline>
auto sendDecliningCertificate(Send&& send, Asked&& asked, Decline&& decline) {
  auto ending = send();
  if (asked(std::as_const(ending)) && decline()) ending = send();
  return ending;
}

}  // namespace kelvorn
