#include "remote/resolve.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <memory>
#include <string>

#include "core/text.h"
#include "core/win/wide.h"
#include "core/win/winsock.h"

namespace kelvorn {

bool isAddressLiteral(const std::string& host) {
  if (host.find('\0') != std::string::npos) return false;
  winsockReady();
  unsigned char buf[sizeof(IN6_ADDR)];
  return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

bool systemResolverFinds(const std::string& host) {
  // A name that is not valid UTF-8 names nothing the resolver could find.
  if (validUtf8(host) != host) return false;
  std::wstring name = wideFromUtf8(host);
  if (name.empty() || !winsockReady()) return false;
  ADDRINFOW hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  ADDRINFOW* found = nullptr;
  if (GetAddrInfoW(name.c_str(), nullptr, &hints, &found) != 0) return false;
  std::unique_ptr<ADDRINFOW, decltype(&FreeAddrInfoW)> hold(found, FreeAddrInfoW);
  return found != nullptr;
}

}  // namespace kelvorn
