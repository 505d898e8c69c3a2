#include "desktop/app_paths.h"

#include <gtest/gtest.h>

namespace kelvorn {
namespace {

TEST(RegisteredProgramPath, OnlyAFullLocalPathIsTaken) {
  const std::string chrome = "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe";
  struct {
    std::string value;
    std::string want;
  } cases[] = {
      {chrome, chrome},
      {"\"" + chrome + "\"", chrome},
      {"  \"" + chrome + "\" \r\n", chrome},
      {"\t" + chrome + " ", chrome},
      {"\"" + chrome + "\" --flag", chrome},
      {"\"" + chrome, ""},
      {"\"\"", ""},
      {"chrome.exe", ""},
      {"Google\\Chrome\\Application\\chrome.exe", ""},
      {"\\\\server\\share\\chrome.exe", ""},
      {"C:chrome.exe", ""},
      {"", ""},
      {"   ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.want, registeredProgramPath(c.value)) << c.value;
}

}  // namespace
}  // namespace kelvorn
