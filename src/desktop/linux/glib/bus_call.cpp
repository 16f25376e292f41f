/*
 * Sends one blocking D-Bus call and returns its reply, or null when there is no connection or the
 * call fails or times out.
 */
#include "desktop/linux/glib/bus_call.h"

namespace desktop::glib {

BusMethod busDaemon(const char* method) {
  return BusMethod{"org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method};
}

GVariantPtr callMethod(GDBusConnection* bus, const BusMethod& to, GVariant* parameters,
                       const GVariantType* replyType, std::chrono::milliseconds within,
                       GDBusCallFlags flags, GErrorSlot* error) {
  if (bus == nullptr) {
    // With no connection, a floating parameter is sunk and released, so ownership passes to this
    // call in every case.
    if (parameters != nullptr) g_variant_unref(g_variant_ref_sink(parameters));
    return nullptr;
  }
  GErrorSlot own;
  // Without a caller's slot, the error goes to a local slot and is discarded.
  GErrorSlot& slot = error != nullptr ? *error : own;
  return GVariantPtr(g_dbus_connection_call_sync(
      bus, to.destination, to.path, to.interface, to.method, parameters, replyType, flags,
      static_cast<gint>(within.count()), nullptr, slot.out()));
}

}  // namespace desktop::glib
