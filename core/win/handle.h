// An owned Windows handle: closed when it goes out of scope.
#pragma once

#include <windows.h>

#include <memory>

namespace kelvorn {

struct HandleCloser {
  void operator()(HANDLE h) const {
    if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

}  // namespace kelvorn
