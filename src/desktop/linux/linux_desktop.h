// The desktop of a Linux session, X11 or Wayland: reading through the accessibility bus
// (AT-SPI, `accessibility/`), writing through a control's editable text there, and typing where a
// control has none, through the key route the session has (`x11/`, `wayland/`). Without a
// session (no bus, accessibility off, no X server on X11) it grants nothing and answers every
// question at once.
#pragma once

#include <memory>

#include "desktop/desktop.h"

namespace desktop {

std::unique_ptr<Desktop> makeLinuxDesktop();

}  // namespace desktop
