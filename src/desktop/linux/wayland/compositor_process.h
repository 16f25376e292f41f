// The process of the Wayland compositor the session runs in. Some shells publish their own
// accessible window, and GNOME Shell's shows active whenever the shell holds the keyboard (the
// overview, a menu): the compositor is never taken for the user's application.
#pragma once

#include <optional>

#include "desktop/desktop.h"

namespace desktop::wayland {

// The process at the other end of the compositor's socket (WAYLAND_DISPLAY); none where no
// compositor answers.
std::optional<Pid> compositorProcess();

}  // namespace desktop::wayland
