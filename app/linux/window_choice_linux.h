// Which X window is the running copy's browser window: the choice made
// from the window properties the X server reports, kept apart from the
// talk with the server so that it can be tried on hand-made values.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kelvorn {

// One window of the window manager's client list (_NET_CLIENT_LIST) with
// the values of its properties as they arrive in 32-bit items (empty when
// the window does not have the property or it has another type).
struct ClientWindow {
  unsigned long id = 0;
  std::vector<unsigned long> pid;           // _NET_WM_PID: one CARDINAL
  std::vector<unsigned long> wmState;       // WM_STATE: the state, then the icon window
  std::vector<unsigned long> windowType;    // _NET_WM_WINDOW_TYPE: atoms, preferred first
  std::vector<unsigned long> transientFor;  // WM_TRANSIENT_FOR: the window it belongs to
};

// The ICCCM states in WM_STATE.
inline constexpr unsigned long kWithdrawnState = 0;
inline constexpr unsigned long kNormalState = 1;
inline constexpr unsigned long kIconicState = 3;

// The first window in clients, in the window manager's order, that is a
// main window of the process pid: its _NET_WM_PID is pid, it is shown or
// minimised (not withdrawn), it belongs to no other window, and it is of
// the normal type (normalType: the atom _NET_WM_WINDOW_TYPE_NORMAL) or
// names no type. Chromium puts the browser process's ID on each of its
// windows, so this is the browser's window rather than a dialog of it.
std::optional<unsigned long> chooseBrowserWindow(std::span<const ClientWindow> clients,
                                                 std::int64_t pid, unsigned long normalType);

// Whether atom is among the atoms of a list property (_NET_SUPPORTED).
bool listsAtom(std::span<const unsigned long> atoms, unsigned long atom);

}  // namespace kelvorn
