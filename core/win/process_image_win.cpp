#include "core/win/process_image.h"

#include <algorithm>
#include <vector>

namespace kelvorn {

std::wstring readGrowing(const std::function<BOOL(wchar_t* buf, DWORD* size)>& query) {
  // Long path support lets an image lie deeper than MAX_PATH, up to the
  // longest path there is.
  for (DWORD cap = 1024;; cap = std::min(cap * 2, kLongestPath)) {
    std::vector<wchar_t> buf(cap);
    DWORD len = cap;
    if (query(buf.data(), &len)) return std::wstring(buf.data(), std::min(len, cap));
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || cap == kLongestPath) return {};
  }
}

std::wstring processImagePath(HANDLE process) {
  return readGrowing([process](wchar_t* buf, DWORD* size) {
    return QueryFullProcessImageNameW(process, 0, buf, size);
  });
}

}  // namespace kelvorn
