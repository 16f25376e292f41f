#include "desktop/linux/input_method/ibus_bus.h"

#include <ibus.h>

namespace desktop::input_method {

glib::GObjectPtr<GDBusConnection> connectToIBus() {
  glib::GCharPtr address(g_strdup(ibus_get_address()));
  if (!address) return nullptr;
  glib::GErrorSlot error;
  return glib::GObjectPtr<GDBusConnection>(g_dbus_connection_new_for_address_sync(
      address.get(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, error.out()));
}

std::optional<std::string> focusedContext() {
  const glib::GObjectPtr<GDBusConnection> bus = connectToIBus();
  if (!bus) return std::nullopt;
  glib::GErrorSlot error;
  const glib::GVariantPtr reply(g_dbus_connection_call_sync(
      bus.get(), IBUS_SERVICE_IBUS, IBUS_PATH_IBUS, IBUS_INTERFACE_IBUS, "CurrentInputContext",
      nullptr, G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, kIBusCallTimeoutMs, nullptr,
      error.out()));
  g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
  if (!reply) return std::nullopt;
  const gchar* path = nullptr;
  g_variant_get(reply.get(), "(&o)", &path);
  return std::string(path);
}

}  // namespace desktop::input_method
