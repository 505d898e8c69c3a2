#include "app/linux/window_choice_linux.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace kelvorn {
namespace {

constexpr unsigned long kNormal = 301;  // _NET_WM_WINDOW_TYPE_NORMAL
constexpr unsigned long kDialog = 302;  // _NET_WM_WINDOW_TYPE_DIALOG
constexpr unsigned long kOther = 303;   // a type of some desktop's own
constexpr std::int64_t kBrowser = 4242;

ClientWindow window(unsigned long id, unsigned long pid, unsigned long state = kNormalState) {
  return {id, {pid}, {state, 0}, {kNormal}, {}};
}

TEST(BrowserWindowChoice, FirstMainWindowOfTheBrowser) {
  ClientWindow noPid = window(0x100, kBrowser);
  noPid.pid.clear();
  ClientWindow twoPids = window(0x101, kBrowser);
  twoPids.pid.push_back(kBrowser);
  ClientWindow dialog = window(0x102, kBrowser);
  dialog.transientFor = {0x200};
  ClientWindow dialogType = window(0x103, kBrowser);
  dialogType.windowType = {kDialog};
  ClientWindow untyped = window(0x104, kBrowser);
  untyped.windowType.clear();
  ClientWindow preferredOther = window(0x105, kBrowser);
  preferredOther.windowType = {kOther, kNormal};
  ClientWindow noState = window(0x106, kBrowser);
  noState.wmState.clear();
  ClientWindow transientOfNone = window(0x107, kBrowser);
  transientOfNone.transientFor = {0};

  struct {
    const char* name;
    std::vector<ClientWindow> clients;
    std::int64_t pid;
    std::optional<unsigned long> want;
  } cases[] = {
      {"shown", {window(0x200, kBrowser)}, kBrowser, 0x200},
      {"minimised", {window(0x200, kBrowser, kIconicState)}, kBrowser, 0x200},
      {"withdrawn skipped",
       {window(0x200, kBrowser, kWithdrawnState), window(0x201, kBrowser)},
       kBrowser,
       0x201},
      {"another process's window skipped",
       {window(0x200, 4243), window(0x201, kBrowser)},
       kBrowser,
       0x201},
      {"first of two main windows",
       {window(0x200, kBrowser), window(0x201, kBrowser)},
       kBrowser,
       0x200},
      {"without _NET_WM_PID", {noPid}, kBrowser, std::nullopt},
      {"malformed _NET_WM_PID", {twoPids}, kBrowser, std::nullopt},
      {"dialog of the window skipped", {dialog, window(0x201, kBrowser)}, kBrowser, 0x201},
      {"dialog type skipped", {dialogType, window(0x201, kBrowser)}, kBrowser, 0x201},
      {"no type counts as normal", {untyped}, kBrowser, 0x104},
      {"normal after a preferred type of its own", {preferredOther}, kBrowser, 0x105},
      {"no WM_STATE", {noState}, kBrowser, 0x106},
      {"transient for no window", {transientOfNone}, kBrowser, 0x107},
      {"no window of the browser", {window(0x200, 4243)}, kBrowser, std::nullopt},
      {"empty client list", {}, kBrowser, std::nullopt},
      {"no browser process", {window(0x200, 0)}, 0, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.want, chooseBrowserWindow(c.clients, c.pid, kNormal)) << c.name;
}

TEST(BrowserWindowChoice, SupportedAtoms) {
  const std::vector<unsigned long> supported = {11, 12, 13};
  EXPECT_TRUE(listsAtom(supported, 12));
  EXPECT_FALSE(listsAtom(supported, 14));
  // An atom the server does not know reads as None (0), which nothing lists.
  EXPECT_FALSE(listsAtom(std::vector<unsigned long>{0, 11}, 0));
  EXPECT_FALSE(listsAtom({}, 12));
}

}  // namespace
}  // namespace kelvorn
