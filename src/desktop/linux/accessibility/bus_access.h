// The session's accessibility bus: whether accessibility is on (and switching it on when asked,
// as an assistive tool does), and starting libatspi on it; and the session bus it is found
// through. On the GLib thread only.
#pragma once

#include <gio/gio.h>

#include "desktop/linux/glib/gobject_handles.h"

namespace desktop::atspi {

class AccessibilityBus {
 public:
  // Whether the session's accessibility is on and its bus reachable. With `prompt`, accessibility
  // that is off is switched on; applications take that up in their own time, so it counts from
  // the next question on.
  bool enabled(bool prompt);
  // Starts libatspi on the bus once; whether reading can go on.
  bool startReading();
  bool reading() const { return reading_; }
  // The session bus, connected on first use (none without a session).
  GDBusConnection* sessionBus();

 private:
  glib::GVariantPtr call(const char* interface, const char* method, GVariant* parameters,
                         const GVariantType* replyType);

  glib::GObjectPtr<GDBusConnection> session_;
  bool reading_ = false;
};

}  // namespace desktop::atspi
