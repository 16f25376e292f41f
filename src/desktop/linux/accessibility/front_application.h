// The application in front: the process of the window the session's server gives the keyboard
// to, where it says (keyboard_focus.h); elsewhere the application with an active window, never
// the compositor. What a capture takes for the frontmost application, and what typing checks
// before every batch. On the GLib thread only.
#pragma once

#include <optional>

#include "desktop/desktop.h"
#include "desktop/linux/glib/gobject_handles.h"
#include "desktop/linux/keyboard_focus.h"

namespace desktop::atspi {

using namespace desktop::glib;

struct FrontApplication {
  Pid pid = 0;
  // Its accessible application; none for a window with no accessibility (a terminal).
  GObjectPtr<AtspiAccessible> accessible;
};

std::optional<FrontApplication> frontApplication(KeyboardFocus& focus);

}  // namespace desktop::atspi
