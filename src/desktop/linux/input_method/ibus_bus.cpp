#include "desktop/linux/input_method/ibus_bus.h"

#include <ibus.h>

#include <chrono>

#include "desktop/linux/glib/bus_call.h"
#include "desktop/linux/glib/private_context.h"

namespace desktop::input_method {

namespace {

// A daemon that accepts a connection and then says nothing (stopped, or hung) is given up after
// this, and as long again for the cancelled attempt to end.
constexpr auto kConnectWait = glib::kIBusAnswerWithin;

// One attempt to connect, which outlives its caller where the attempt does not end in time.
struct Attempt {
  GDBusConnection* connection = nullptr;
  bool done = false;
  bool abandoned = false;
};

void attemptEnded(GObject*, GAsyncResult* result, gpointer data) {
  auto* attempt = static_cast<Attempt*>(data);
  attempt->connection = g_dbus_connection_new_for_address_finish(result, nullptr);
  attempt->done = true;
  if (attempt->abandoned) {
    if (attempt->connection != nullptr) g_object_unref(attempt->connection);
    delete attempt;
  }
}

}  // namespace

glib::GObjectPtr<GDBusConnection> connectToIBus() {
  glib::GCharPtr address(g_strdup(ibus_get_address()));
  if (!address) return nullptr;
  // Not the blocking call: its handshake waits as long as the daemon says nothing.
  GMainContext* context = g_main_context_new();
  glib::GObjectPtr<GCancellable> cancellable(g_cancellable_new());
  auto* attempt = new Attempt();
  {
    const glib::ThreadDefault ends(context);
    g_dbus_connection_new_for_address(
        address.get(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, cancellable.get(), &attemptEnded, attempt);
    const auto done = [attempt] { return attempt->done; };
    glib::iterateUntil(context, std::chrono::steady_clock::now() + kConnectWait, done);
    if (!attempt->done) {
      g_cancellable_cancel(cancellable.get());
      glib::iterateUntil(context, std::chrono::steady_clock::now() + kConnectWait, done);
    }
  }
  glib::GObjectPtr<GDBusConnection> connection;
  if (attempt->done) {
    connection.reset(attempt->connection);
    delete attempt;
  } else {
    // Ended later, on a context no one runs: the attempt is left behind, not waited for.
    attempt->abandoned = true;
  }
  g_main_context_unref(context);
  return connection;
}

std::optional<std::string> focusedContext() {
  const glib::GObjectPtr<GDBusConnection> bus = connectToIBus();
  if (!bus) return std::nullopt;
  const glib::GVariantPtr reply = glib::callMethod(
      bus.get(), {IBUS_SERVICE_IBUS, IBUS_PATH_IBUS, IBUS_INTERFACE_IBUS, "CurrentInputContext"},
      nullptr, G_VARIANT_TYPE("(o)"), glib::kIBusAnswerWithin);
  g_dbus_connection_close(bus.get(), nullptr, nullptr, nullptr);
  if (!reply) return std::nullopt;
  const gchar* path = nullptr;
  g_variant_get(reply.get(), "(&o)", &path);
  return std::string(path);
}

}  // namespace desktop::input_method
