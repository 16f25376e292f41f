// IBus's own bus, which its clients find as libibus finds it, and what it says of the focus. On
// the GLib thread only.
#pragma once

#include <gio/gio.h>

#include <optional>
#include <string>

#include "desktop/linux/glib/gobject_handles.h"

namespace desktop::input_method {

// A connection of its own to IBus's bus; none where IBus cannot be reached. The caller closes it.
glib::GObjectPtr<GDBusConnection> connectToIBus();

// The object path of the input context IBus has focused now; none where IBus does not answer.
std::optional<std::string> focusedContext();

}  // namespace desktop::input_method
