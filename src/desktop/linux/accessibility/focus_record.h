// The control that last took the keyboard focus in each application: from the focus events that
// applications send on the accessibility bus, and from the searches that found one. A toolkit
// whose tree cannot be searched for its focused control quickly (GTK 4.8: no collections, and
// nothing but its windows marked as showing) is asked about that control first, rather than
// walked node by node. Nothing here is trusted as it stands: the caller checks that the control
// still holds the focus. On the GLib thread only.
#pragma once

#include <atspi/atspi.h>

#include <string>

#include "desktop/linux/glib/gobject_handles.h"

namespace desktop::atspi {

// The accessibility code speaks GLib's types throughout.
using namespace desktop::glib;

// Starts following the focus events of every application; libatspi must be started.
void followFocusEvents();

// Records that `control` holds the focus in the application with this bus name.
void rememberFocus(const std::string& application, AtspiAccessible* control);

// The control that last took the focus in the application with this bus name, if any is known.
GObjectPtr<AtspiAccessible> lastFocusIn(const std::string& application);

}  // namespace desktop::atspi
