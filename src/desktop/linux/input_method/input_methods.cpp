#include "desktop/linux/input_method/input_methods.h"

#include "desktop/linux/glib/gobject_handles.h"

namespace desktop::input_method {
namespace {

// How long the bus is given to answer; a bus that does not answer counts as one with an input
// method, which only makes typing slower.
constexpr int kCallTimeoutMs = 1000;

}  // namespace

bool handsKeysBackLater(GDBusConnection* sessionBus) {
  if (sessionBus == nullptr) return false;
  for (const char* name : {"org.freedesktop.IBus", "org.fcitx.Fcitx5", "org.fcitx.Fcitx"}) {
    glib::GErrorSlot error;
    glib::GVariantPtr reply(g_dbus_connection_call_sync(
        sessionBus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
        kCallTimeoutMs, nullptr, error.out()));
    if (!reply) return true;
    gboolean owned = FALSE;
    g_variant_get(reply.get(), "(b)", &owned);
    if (owned) return true;
  }
  return false;
}

}  // namespace desktop::input_method
