#include "core/win/process_image.h"

#include <gtest/gtest.h>

namespace kelvorn {
namespace {

// Stands in for QueryFullProcessImageNameW with an image path of the given
// length: the buffer must also hold the terminating null.
struct FakeQuery {
  DWORD length;
  int calls = 0;
  BOOL operator()(wchar_t* buf, DWORD* size) {
    ++calls;
    if (*size <= length) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
    std::fill(buf, buf + length, L'a');
    buf[length] = L'\0';
    *size = length;
    return TRUE;
  }
};

TEST(ProcessImage, LongPathsAreReadWithoutACap) {
  struct {
    DWORD length;
    bool fits;
    int calls;
  } cases[] = {
      {12, true, 1},   {1023, true, 1},  {1024, true, 2},
      {5000, true, 4}, {32767, true, 6}, {32768, false, 6},
  };
  for (const auto& c : cases) {
    FakeQuery fake{c.length};
    std::wstring got = readGrowing(std::ref(fake));
    EXPECT_EQ(c.fits ? c.length : 0u, got.size()) << c.length;
    EXPECT_EQ(std::wstring::npos, got.find_first_not_of(L'a')) << c.length;
    EXPECT_EQ(c.calls, fake.calls) << c.length;
  }
}

TEST(ProcessImage, OtherFailuresAreNotRetried) {
  int calls = 0;
  auto denied = [&calls](wchar_t*, DWORD*) {
    ++calls;
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  };
  EXPECT_EQ(L"", readGrowing(denied));
  EXPECT_EQ(1, calls);
}

TEST(ProcessImage, OwnImageIsTheModulePath) {
  std::wstring module(kLongestPath, L'\0');
  module.resize(GetModuleFileNameW(nullptr, module.data(), kLongestPath));
  ASSERT_FALSE(module.empty());
  EXPECT_EQ(module, processImagePath(GetCurrentProcess()));
}

}  // namespace
}  // namespace kelvorn
