#include "app/linux/window_choice_linux.h"

#include <algorithm>

namespace kelvorn {
namespace {

bool isMainWindowOf(const ClientWindow& w, std::int64_t pid, unsigned long normalType) {
  if (w.id == 0 || w.pid.size() != 1 || static_cast<std::int64_t>(w.pid[0]) != pid) return false;
  // A window manager that keeps no WM_STATE still lists only the windows
  // it manages; an unmapped window it has let go of reads Withdrawn.
  if (!w.wmState.empty() && w.wmState[0] != kNormalState && w.wmState[0] != kIconicState)
    return false;
  if (!w.transientFor.empty() && w.transientFor[0] != 0) return false;
  return w.windowType.empty() || listsAtom(w.windowType, normalType);
}

}  // namespace

std::optional<unsigned long> chooseBrowserWindow(std::span<const ClientWindow> clients,
                                                 std::int64_t pid, unsigned long normalType) {
  if (pid <= 0) return std::nullopt;
  for (const ClientWindow& w : clients)
    if (isMainWindowOf(w, pid, normalType)) return w.id;
  return std::nullopt;
}

bool listsAtom(std::span<const unsigned long> atoms, unsigned long atom) {
  return atom != 0 && std::ranges::find(atoms, atom) != atoms.end();
}

}  // namespace kelvorn
