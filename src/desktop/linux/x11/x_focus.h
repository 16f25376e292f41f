// Which process has the X server's input focus: the process that owns the window holding it
// (its _NET_WM_PID, or its top-level window's). On an X11 session that is the session's answer
// to "who has the keyboard"; on a Wayland one it says so only for X11 clients (XWayland). On the
// GLib thread only.
#pragma once

#include <cstdint>
#include <optional>

#include "desktop/linux/keyboard_focus.h"
#include "desktop/linux/x11/x_display.h"

namespace desktop::x11 {

class XFocus : public KeyboardFocus {
 public:
  explicit XFocus(XDisplay& display) : display_(display) {}

  // The process that owns the window holding the X input focus, if a window holds it.
  std::optional<Pid> focusedWindowProcess();

  std::optional<Pid> focusedProcess() override { return focusedWindowProcess(); }
  bool keysReach(Pid pid) override { return focusedWindowProcess() == pid; }
  std::optional<Pid> x11FocusedProcess() override { return focusedWindowProcess(); }
  std::optional<Pid> compositorProcess() override { return std::nullopt; }

 private:
  XDisplay& display_;
};

}  // namespace desktop::x11
