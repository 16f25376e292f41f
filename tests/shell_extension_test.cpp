// The project's GNOME Shell extension, asked directly on a private GNOME session
// (tools/desktop_session.py --gnome): it answers selection-bridge only, refuses a piece a client
// could not take, and commits nothing where the window with the keyboard is not the caller's
// target's. Skipped where the extension does not run.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "commands.h"
#include "desktop/linux/glib/bus_call.h"
#include "desktop/linux/glib/gobject_handles.h"

namespace {

using desktop::glib::GVariantPtr;

desktop::glib::BusMethod shell(const char* method) {
  return {"org.selectionbridge.Shell", "/org/selectionbridge/Shell", "org.selectionbridge.Shell",
          method};
}

class ShellExtensionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("SB_PRIVATE_DESKTOP") == nullptr) GTEST_SKIP() << "no private desktop";
    bus_.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (!bus_) GTEST_SKIP() << "no session bus";
    const GVariantPtr owned = desktop::glib::callMethod(
        bus_.get(), desktop::glib::busDaemon("NameHasOwner"),
        g_variant_new("(s)", "org.selectionbridge.Shell"), G_VARIANT_TYPE("(b)"));
    gboolean has = FALSE;
    if (owned) g_variant_get(owned.get(), "(b)", &has);
    if (!has) GTEST_SKIP() << "the GNOME Shell extension does not run here";
  }

  // The extension's answer to this test binary, which the tests' form of it answers.
  std::string commit(int32_t pid, const std::string& text) {
    const GVariantPtr reply =
        desktop::glib::callMethod(bus_.get(), shell("Commit"),
                                  g_variant_new("(is)", pid, text.c_str()), G_VARIANT_TYPE("(s)"));
    if (!reply) return "<no answer>";
    const gchar* outcome = nullptr;
    g_variant_get(reply.get(), "(&s)", &outcome);
    return outcome;
  }

  desktop::glib::GObjectPtr<GDBusConnection> bus_;
};

TEST_F(ShellExtensionTest, AnswersNoOtherProgram) {
  // gdbus is not selection-bridge: refused, whatever it asks.
  EXPECT_EQ(contract::output({"sh", "-c",
                              "gdbus call --session --dest org.selectionbridge.Shell "
                              "--object-path /org/selectionbridge/Shell --method "
                              "org.selectionbridge.Shell.Focus 2>&1"}),
            "Error: GDBus.Error:org.freedesktop.DBus.Error.AccessDenied: selection-bridge only\n");
}

TEST_F(ShellExtensionTest, RefusesWhatNoClientCouldTakeOrWhereTheFocusIsNotTheTargets) {
  struct Case {
    const char* name;
    int32_t pid;
    std::string text;
    const char* outcome;
  };
  std::string cjk;  // 1334 characters of three bytes: 4002 bytes
  for (int i = 0; i < 1334; ++i) cjk += "\u4e2d";
  // This process has no window: whatever has the keyboard is another process's.
  const Case cases[] = {
      {"APieceOverFourThousandBytes", getpid(), std::string(4001, 'a'), "too_long"},
      {"CountedInBytesNotCharacters", getpid(), cjk, "too_long"},
      {"NoProcess", 0, "a", "invalid"},
      {"NoText", getpid(), "", "invalid"},
      {"AnotherProcessHasTheKeyboard", getpid(), "a", "other_window"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string outcome = commit(c.pid, c.text);
    // Where nothing has the keyboard at all, the shell says so instead.
    if (std::string(c.outcome) == "other_window" && outcome == "no_window") continue;
    EXPECT_EQ(outcome, c.outcome);
  }
}

}  // namespace
