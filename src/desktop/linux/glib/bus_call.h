// One method call on a D-Bus connection, waited for within a bound: the session bus, the
// accessibility bus and IBus's own bus are asked through it. On the GLib thread only.
#pragma once

#include <gio/gio.h>

#include <chrono>

#include "desktop/linux/glib/gobject_handles.h"

namespace desktop::glib {

// The session bus and the services on it answer within this, or the call counts as failed.
constexpr std::chrono::milliseconds kBusAnswerWithin{1000};
// IBus answers at once; a daemon that does not is not waited for long.
constexpr std::chrono::milliseconds kIBusAnswerWithin{500};

// Where a call goes: the name of its receiver, the object, the interface and the method.
struct BusMethod {
  const char* destination;
  const char* path;
  const char* interface;
  const char* method;
};

// The bus itself (org.freedesktop.DBus).
BusMethod busDaemon(const char* method);

// The reply, or none where the call failed or took longer than `within`; `parameters` (a floating
// reference, or null) is taken over. `error`, where given, tells why it failed.
GVariantPtr callMethod(GDBusConnection* bus, const BusMethod& to, GVariant* parameters,
                       const GVariantType* replyType,
                       std::chrono::milliseconds within = kBusAnswerWithin,
                       GDBusCallFlags flags = G_DBUS_CALL_FLAGS_NONE, GErrorSlot* error = nullptr);

}  // namespace desktop::glib
