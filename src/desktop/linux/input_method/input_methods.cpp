#include "desktop/linux/input_method/input_methods.h"

#include <ibus.h>

#include <cstring>
#include <optional>
#include <string>

#include "desktop/linux/glib/bus_call.h"
#include "desktop/linux/input_method/engines.h"
#include "desktop/linux/input_method/ibus_bus.h"

namespace desktop::input_method {
namespace {

constexpr const char* kIBusName = "org.freedesktop.IBus";
constexpr const char* kFcitx5Name = "org.fcitx.Fcitx5";
constexpr const char* kFcitx4Name = "org.fcitx.Fcitx";

// The unique name that owns `name`: empty where none does, none where the bus did not answer.
std::optional<std::string> ownerOf(GDBusConnection* bus, const char* name) {
  glib::GErrorSlot error;
  const glib::GVariantPtr reply = glib::callMethod(
      bus, glib::busDaemon("GetNameOwner"), g_variant_new("(s)", name), G_VARIANT_TYPE("(s)"),
      glib::kBusAnswerWithin, G_DBUS_CALL_FLAGS_NONE, &error);
  if (!reply) {
    glib::GCharPtr remote(error.get() != nullptr ? g_dbus_error_get_remote_error(error.get())
                                                 : nullptr);
    if (remote && std::strcmp(remote.get(), "org.freedesktop.DBus.Error.NameHasNoOwner") == 0) {
      return std::string();
    }
    return std::nullopt;
  }
  const gchar* owner = nullptr;
  g_variant_get(reply.get(), "(&s)", &owner);
  return std::string(owner != nullptr ? owner : "");
}

bool ibusComposes() {
  const glib::GObjectPtr<GDBusConnection> bus = connectToIBus();
  if (!bus) return false;
  glib::GErrorSlot callError;
  const glib::GVariantPtr reply = glib::callMethod(
      bus.get(), {IBUS_SERVICE_IBUS, IBUS_PATH_IBUS, "org.freedesktop.DBus.Properties", "Get"},
      g_variant_new("(ss)", IBUS_INTERFACE_IBUS, "GlobalEngine"), G_VARIANT_TYPE("(v)"),
      glib::kIBusAnswerWithin, G_DBUS_CALL_FLAGS_NONE, &callError);
  g_dbus_connection_close(bus.get(), nullptr, nullptr, nullptr);
  if (!reply) {
    // Before any engine is chosen IBus passes every key on.
    const GError* failed = callError.get();
    return failed == nullptr || failed->message == nullptr ||
           std::strstr(failed->message, "No global engine") == nullptr;
  }
  // An engine description, ("IBusEngineDesc", attachments, name, ...), which IBus wraps in a
  // variant of its own inside the property's.
  glib::GVariantPtr inner(g_variant_get_child_value(reply.get(), 0));
  for (int depth = 0; depth < 4 && g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_VARIANT);
       ++depth) {
    inner.reset(g_variant_get_variant(inner.get()));
  }
  if (!g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_TUPLE) ||
      g_variant_n_children(inner.get()) < 3) {
    return true;
  }
  glib::GVariantPtr name(g_variant_get_child_value(inner.get(), 2));
  if (!g_variant_is_of_type(name.get(), G_VARIANT_TYPE_STRING)) return true;
  return composes(Framework::kIBus, g_variant_get_string(name.get(), nullptr));
}

bool fcitxComposes(GDBusConnection* sessionBus) {
  auto call = [sessionBus](const char* method, const GVariantType* type) {
    // Never started by the question: the bus would start fcitx 5 from its service file where it
    // has just ended, on the user's desktop.
    return glib::callMethod(sessionBus,
                            {kFcitx5Name, "/controller", "org.fcitx.Fcitx.Controller1", method},
                            nullptr, type, glib::kBusAnswerWithin, G_DBUS_CALL_FLAGS_NO_AUTO_START);
  };
  const glib::GVariantPtr state = call("State", G_VARIANT_TYPE("(i)"));
  if (!state) return true;
  gint32 active = 0;
  g_variant_get(state.get(), "(i)", &active);
  // 2: the input method is on; otherwise keys go past it.
  if (active != 2) return false;
  const glib::GVariantPtr current = call("CurrentInputMethod", G_VARIANT_TYPE("(s)"));
  if (!current) return true;
  const gchar* engine = nullptr;
  g_variant_get(current.get(), "(&s)", &engine);
  return composes(Framework::kFcitx5, engine != nullptr ? engine : "");
}

}  // namespace

bool ibusRunning(GDBusConnection* sessionBus) {
  if (sessionBus == nullptr) return false;
  way_in::NameOwners owners;
  owners.ibus = ownerOf(sessionBus, kIBusName);
  // Where nothing owns IBus's name, one question.
  if (owners.ibus && owners.ibus->empty()) return false;
  owners.fcitx5 = ownerOf(sessionBus, kFcitx5Name);
  return way_in::inputMethodsFrom(owners).ibus;
}

way_in::InputMethods running(GDBusConnection* sessionBus) {
  if (sessionBus == nullptr) return {};
  return way_in::inputMethodsFrom({ownerOf(sessionBus, kIBusName), ownerOf(sessionBus, kFcitx5Name),
                                   ownerOf(sessionBus, kFcitx4Name)});
}

bool composingEngineActive(const way_in::InputMethods& running, GDBusConnection* sessionBus) {
  if (running.ibus && ibusComposes()) return true;
  if (running.fcitx5 && fcitxComposes(sessionBus)) return true;
  return false;
}

}  // namespace desktop::input_method
