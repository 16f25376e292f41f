#include "desktop/linux/accessibility/bus_access.h"

#include <atspi/atspi.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "desktop/linux/accessibility/focus_record.h"
#include "desktop/linux/glib/bus_call.h"

namespace desktop::atspi {

GDBusConnection* AccessibilityBus::sessionBus() {
  if (session_ && !g_dbus_connection_is_closed(session_.get())) return session_.get();
  session_.reset();
  std::string address;
  if (const char* env = std::getenv("DBUS_SESSION_BUS_ADDRESS"); env != nullptr && *env) {
    address = env;
  } else if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr) {
    // Never let the bus library start a bus of its own (X11 autolaunch) to answer.
    const std::string path = std::string(runtime) + "/bus";
    struct stat info {};
    if (stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) address = "unix:path=" + path;
  }
  if (address.empty()) return nullptr;
  glib::GErrorSlot error;
  session_.reset(g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, error.out()));
  if (session_) g_dbus_connection_set_exit_on_close(session_.get(), FALSE);
  return session_.get();
}

glib::GVariantPtr AccessibilityBus::call(const char* interface, const char* method,
                                         GVariant* parameters, const GVariantType* replyType) {
  return glib::callMethod(sessionBus(), {"org.a11y.Bus", "/org/a11y/bus", interface, method},
                          parameters, replyType);
}

bool AccessibilityBus::enabled(bool prompt) {
  glib::GVariantPtr reply =
      call("org.freedesktop.DBus.Properties", "Get",
           g_variant_new("(ss)", "org.a11y.Status", "IsEnabled"), G_VARIANT_TYPE("(v)"));
  if (!reply) return false;
  glib::GVariantPtr value(g_variant_get_child_value(reply.get(), 0));
  glib::GVariantPtr enabled(g_variant_get_variant(value.get()));
  if (!g_variant_is_of_type(enabled.get(), G_VARIANT_TYPE_BOOLEAN)) return false;
  if (!g_variant_get_boolean(enabled.get())) {
    // Asking for access: switch accessibility on, as an assistive tool does.
    if (prompt) {
      call("org.freedesktop.DBus.Properties", "Set",
           g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(TRUE)),
           nullptr);
    }
    return false;
  }
  return call("org.a11y.Bus", "GetAddress", nullptr, G_VARIANT_TYPE("(s)")) != nullptr;
}

bool AccessibilityBus::startReading() {
  if (reading_) return true;
  const auto timeout = static_cast<int>(glib::kBusAnswerWithin.count());
  atspi_set_timeout(timeout, timeout);
  const int started = atspi_init();
  reading_ = started == 0 || started == 1;
  if (reading_) {
    // With caching off, libatspi's own handlers make blocking calls while it dispatches (and
    // deadlock on the dispatch lock). Caching stays on; every read clears the cache of what it
    // reads first, so nothing stale is answered.
    glib::GObjectPtr<AtspiAccessible> desktop(atspi_get_desktop(0));
    if (desktop) atspi_accessible_set_cache_mask(desktop.get(), ATSPI_CACHE_DEFAULT);
    followFocusEvents();
  }
  return reading_;
}

}  // namespace desktop::atspi
