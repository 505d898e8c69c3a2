#include "core/win/winsock.h"

#include <winsock2.h>

namespace kelvorn {

bool winsockReady() {
  static const bool ready = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ready;
}

}  // namespace kelvorn
