/*
 * Finds the process behind the X input focus by reading _NET_WM_PID on the focused window, then on
 * its ancestors up to the top-level window. No focus, PointerRoot, a failed tree query or no PID
 * on any of them all give none.
 */
#include "desktop/linux/x11/x_focus.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "desktop/linux/x11/x_properties.h"

namespace desktop::x11 {

std::optional<Pid> XFocus::focusedWindowProcess() {
  if (!display_.available()) return std::nullopt;
  Display* display = display_.get();
  Window focus = None;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  if (focus == None || focus == PointerRoot) return std::nullopt;
  const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
  // The focus may sit on a child of the application's top-level window.
  for (Window window = focus; window != None;) {
    // Only a property of exactly one item counts as a PID.
    if (const auto pid = cardinals(display, window, pidAtom, 1); pid.size() == 1) {
      return static_cast<Pid>(pid[0]);
    }
    Window root = None, parent = None;
    Window* children = nullptr;
    unsigned int childCount = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &childCount)) break;
    if (children != nullptr) XFree(children);
    if (parent == root) break;
    window = parent;
  }
  return std::nullopt;
}

}  // namespace desktop::x11
