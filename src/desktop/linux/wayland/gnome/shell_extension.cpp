#include "desktop/linux/wayland/gnome/shell_extension.h"

#include <cstring>

#include "desktop/linux/glib/bus_call.h"

namespace desktop::gnome {
namespace {

constexpr const char* kName = "org.selectionbridge.Shell";
constexpr const char* kPath = "/org/selectionbridge/Shell";
// The compositor answers at once or is hung; keys and commits must not wait on it.
constexpr std::chrono::milliseconds kAnswerWithin{500};
// The shell's input method numbers purposes as IBus does.
constexpr uint32_t kPurposePassword = 8;
constexpr uint32_t kPurposePin = 9;

glib::BusMethod extension(const char* method) {
  return glib::BusMethod{kName, kPath, kName, method};
}

}  // namespace

ShellExtension::~ShellExtension() {
  if (watch_ != 0) g_bus_unwatch_name(watch_);
}

void ShellExtension::ownerChanged(const char* owner) {
  present_ = false;
  if (owner == nullptr || *owner == '\0') return;
  // Only the compositor's own answers are believed: any client could take the name.
  const glib::GVariantPtr reply =
      glib::callMethod(watchedBus_, glib::busDaemon("GetConnectionUnixProcessID"),
                       g_variant_new("(s)", owner), G_VARIANT_TYPE("(u)"));
  if (!reply) return;
  guint32 pid = 0;
  g_variant_get(reply.get(), "(u)", &pid);
  const std::optional<Pid> compositor = compositor_();
  present_ = compositor && static_cast<Pid>(pid) == *compositor;
}

bool ShellExtension::present() {
  GDBusConnection* bus = sessionBus_();
  if (bus == nullptr) return false;
  if (bus != watchedBus_) {
    if (watch_ != 0) g_bus_unwatch_name(watch_);
    watchedBus_ = bus;
    // The owner as it is now, then every change as the bus tells it, on this thread's loop.
    glib::GErrorSlot error;
    const glib::GVariantPtr owner = glib::callMethod(
        bus, glib::busDaemon("GetNameOwner"), g_variant_new("(s)", kName), G_VARIANT_TYPE("(s)"),
        glib::kBusAnswerWithin, G_DBUS_CALL_FLAGS_NONE, &error);
    const gchar* name = nullptr;
    if (owner) g_variant_get(owner.get(), "(&s)", &name);
    ownerChanged(name);
    watch_ = g_bus_watch_name_on_connection(
        bus, kName, G_BUS_NAME_WATCHER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar* owner, gpointer self) {
          static_cast<ShellExtension*>(self)->ownerChanged(owner);
        },
        [](GDBusConnection*, const gchar*, gpointer self) {
          static_cast<ShellExtension*>(self)->ownerChanged(nullptr);
        },
        this, nullptr);
  }
  return present_;
}

std::optional<ShellFocus> ShellExtension::focus() {
  if (!present()) return std::nullopt;
  const glib::GVariantPtr reply =
      glib::callMethod(watchedBus_, extension("Focus"), nullptr, G_VARIANT_TYPE("(isbu)"),
                       kAnswerWithin, G_DBUS_CALL_FLAGS_NO_AUTO_START);
  if (!reply) return std::nullopt;
  gint32 pid = 0;
  const gchar* title = nullptr;
  gboolean textInput = FALSE;
  guint32 purpose = 0;
  g_variant_get(reply.get(), "(i&sbu)", &pid, &title, &textInput, &purpose);
  ShellFocus focus;
  if (pid > 0) focus.pid = pid;
  focus.textInput = textInput != FALSE;
  focus.secret = purpose == kPurposePassword || purpose == kPurposePin;
  return focus;
}

ShellExtension::Committed ShellExtension::commit(Pid pid, const std::string& utf8) {
  if (utf8.size() > kMostPieceBytes || !present()) return Committed::kNo;
  const glib::GVariantPtr reply =
      glib::callMethod(watchedBus_, extension("Commit"), g_variant_new("(is)", pid, utf8.c_str()),
                       G_VARIANT_TYPE("(s)"), kAnswerWithin, G_DBUS_CALL_FLAGS_NO_AUTO_START);
  if (!reply) return Committed::kNo;
  const gchar* outcome = nullptr;
  g_variant_get(reply.get(), "(&s)", &outcome);
  if (std::strcmp(outcome, "committed") == 0) return Committed::kYes;
  // The focus went to another window or text input, or the shell took the keyboard: nothing
  // was written.
  if (std::strcmp(outcome, "other_window") == 0 || std::strcmp(outcome, "no_window") == 0 ||
      std::strcmp(outcome, "no_text_input") == 0 || std::strcmp(outcome, "secret") == 0) {
    return Committed::kFocusElsewhere;
  }
  return Committed::kNo;
}

}  // namespace desktop::gnome
