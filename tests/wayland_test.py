#!/usr/bin/env python3
"""End to end on a Wayland session (sway or KWin, headless, with XWayland): selection-bridge
against the GTK test application running as a native Wayland client, and as an X11 one through
XWayland. The truth is what the application itself reports its controls hold.

Usage: wayland_test.py PATH_TO_BINARY   (inside tools/desktop_session.py --wayland or --kde)
"""
import os
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from support.applications import ChromiumPage  # noqa: E402
from support.bridge import Bridge, binary_argument, fail_rather_than_hang  # noqa: E402
from support.screens import SCREEN  # noqa: E402
from support.test_application import App  # noqa: E402

BINARY = None

EMPTY = {"single": "", "multi": "", "password": "", "other": "", "typed": "", "typedmulti": "",
         "activated": 0}


# Where the compositor offers no virtual keyboard (KWin), a native control without editable
# text cannot be typed into: refused before any key, nothing written.
NOT_TYPED = {"error": "unsafe_input", "id": "i", "ok": False}
INSERTED = {"id": "i", "inserted": True, "ok": True}


def focus(app):
    """The compositor alone gives the focus on Wayland: it is asked, as a user clicks."""
    SCREEN.focus_process(app.proc.pid)


class Wayland(unittest.TestCase):
    def setUp(self):
        self.apps = []
        self.bridge = Bridge(BINARY)

    def tearDown(self):
        ended = self.bridge.close()
        for app in self.apps:
            app.close()
        self.assertEqual(ended, (0, b""))

    def start(self, name, backend="wayland"):
        app = App(name, env=dict(os.environ, GDK_BACKEND=backend))
        self.apps.append(app)
        return app

    def show(self, app, kind, value, start, end):
        focus(app)
        self.assertTrue(app.show(kind, value, start, end)["ok"])

    def capture(self):
        captured = self.bridge.send(id="c", op="capture")
        self.assertTrue(captured["ok"], captured)
        return captured["target"]

    def insert(self, target, text):
        return self.bridge.send(id="i", op="insert", token=target["token"], text=text)

    def test_permissions_report_access_for_reading_and_writing(self):
        self.assertEqual(self.bridge.send(id="p", op="permissions"),
                         {"accessibility": True, "id": "p", "ok": True})

    def test_the_first_capture_switches_accessibility_on_for_applications_started_before(self):
        """As on a stock GNOME desktop, where accessibility is off: GTK applications started
        then, as a user's are (nothing in their environment asking for accessibility), are found
        once the first capture has switched it on."""
        def a11y(*args):
            return subprocess.run(["gdbus", "call", "--session", "--dest", "org.a11y.Bus",
                                   "--object-path", "/org/a11y/bus", "--method"] + list(args),
                                  capture_output=True, text=True, timeout=10, check=True).stdout
        a11y("org.freedesktop.DBus.Properties.Set", "org.a11y.Status", "IsEnabled", "<false>")
        try:
            plain = {k: v for k, v in os.environ.items() if k not in ("GTK_A11Y", "NO_AT_BRIDGE")}
            for backend in ("wayland", "x11"):
                with self.subTest(backend=backend):
                    app = App("Started " + backend, env=dict(plain, GDK_BACKEND=backend))
                    self.apps.append(app)
                    self.show(app, "single", "Hello brave world", 6, 11)
                    self.assertEqual(self.bridge.send(id="p", op="permissions"),
                                     {"accessibility": False, "id": "p", "ok": True})
                    self.assertEqual(self.bridge.send(id="c", op="capture"),
                                     {"error": "permission_required", "id": "c", "ok": False})
                    if os.environ.get("XDG_CURRENT_DESKTOP") == "GNOME":
                        # The user's own setting follows, as GNOME's settings show it.
                        self.assertEqual(subprocess.run(
                            ["gsettings", "get", "org.gnome.desktop.interface",
                             "toolkit-accessibility"], capture_output=True, text=True,
                            timeout=10).stdout.strip(), "true")
                    target = self.capture()
                    self.assertEqual((target["appName"], target["selectedText"]),
                                     ("Started " + backend, "brave"))
                    self.assertEqual(self.insert(target, "new"), INSERTED)
                    self.assertEqual(app.texts()["single"], "Hello new world")
                    a11y("org.freedesktop.DBus.Properties.Set", "org.a11y.Status", "IsEnabled",
                         "<false>")
        finally:
            a11y("org.freedesktop.DBus.Properties.Set", "org.a11y.Status", "IsEnabled", "<true>")

    def test_capture_and_insert_exactly(self):
        # kind, value, selected (code points), selection, text, value after
        cases = [
            ("single", "Hello brave world", (6, 11), "brave", "new", "Hello new world"),
            ("single", "中文 テキスト 한국어", (3, 7), "テキスト", "文字", "中文 文字 한국어"),
            ("multi", "one\ntwo\nthree", (4, 7), "two", "2\n2b", "one\n2\n2b\nthree"),
            # Without editable text: typed through the compositor's virtual keyboard, where it
            # offers one; committed, where the GNOME Shell runs the project's extension.
            ("typed", "Voilà déjà vu", (6, 10), "déjà", "naïve", "Voilà naïve vu"),
            ("typed", "👍🏽 ok fine", (3, 5), "ok", "𝄢 clef ü", "👍🏽 𝄢 clef ü fine"),
            ("typed", "x", (0, 1), "x", "Straße ½ ÆØÅ 漢字 Ελλάδα", "Straße ½ ÆØÅ 漢字 Ελλάδα"),
            ("typedmulti", "one\ntwo\nthree", (4, 7), "two", "2\n2b", "one\n2\n2b\nthree"),
        ]
        app = self.start("Native")
        for kind, value, (start, end), selected, text, after in cases:
            with self.subTest(kind=kind, value=value):
                self.show(app, kind, value, start, end)
                target = self.capture()
                self.assertEqual((target["appName"], target["selectedText"]), ("Native", selected))
                if kind.startswith("typed") and not NATIVE_TAKEN and not (
                        LAYOUT_ONLY and text.isascii()):
                    self.assertEqual(self.insert(target, text), NOT_TYPED)
                    self.assertEqual(app.texts()[kind], value)
                    continue
                self.assertEqual(self.insert(target, text), INSERTED)
                self.assertEqual(app.texts()[kind], after)

    def test_password_field_is_refused(self):
        app = self.start("Native")
        self.show(app, "password", "hunter2", 0, 7)
        self.assertEqual(self.bridge.send(id="c", op="capture"),
                         {"error": "unsafe_input", "id": "c", "ok": False})

    def test_focus_moved_or_another_application_raised_nothing_written(self):
        for kind in ("single", "typed"):
            with self.subTest(kind=kind, moved="to another control"):
                app = self.start("Native")
                self.show(app, kind, "keep me", 0, 4)
                target = self.capture()
                self.show(app, "other", "other", 5, 5)
                self.assertEqual(self.insert(target, "lost"),
                                 {"error": "target_changed", "id": "i", "ok": False})
                self.assertEqual(app.texts(), dict(EMPTY, **{kind: "keep me", "other": "other"}))
            with self.subTest(kind=kind, moved="another application raised"):
                other = self.start("Elsewhere")
                self.show(app, kind, "keep me", 0, 4)
                target = self.capture()
                self.show(other, "single", "theirs", 6, 6)
                self.assertEqual(self.insert(target, "lost"),
                                 {"error": "target_changed", "id": "i", "ok": False})
                self.assertEqual(app.texts()[kind], "keep me")
                self.assertEqual(other.texts(), dict(EMPTY, single="theirs"))

    def test_the_shell_is_never_the_application_in_front(self):
        # GNOME Shell publishes a window of its own, active whenever the shell holds the
        # keyboard (the overview, as after the Super key): neither captured nor written to.
        if not hasattr(SCREEN, "show_overview"):
            self.skipTest("the compositor publishes no window of its own")
        app = self.start("Native")
        self.show(app, "single", "keep me", 0, 4)
        SCREEN.show_overview(True)
        try:
            unavailable = {"error": "unavailable", "id": "c", "ok": False}
            deadline = time.monotonic() + 5
            while True:
                captured = self.bridge.send(id="c", op="capture")
                # While the window is still active the application is rightly in front.
                if captured == unavailable or time.monotonic() > deadline:
                    break
                self.assertEqual(captured["target"]["appName"], "Native")
                time.sleep(0.05)
            self.assertEqual(captured, unavailable)
        finally:
            SCREEN.show_overview(False)
        # Once the overview has gone, the window has the keyboard again.
        deadline = time.monotonic() + 5
        while (self.bridge.send(id="c", op="capture") == unavailable
               and time.monotonic() < deadline):
            time.sleep(0.05)
        self.show(app, "single", "keep me", 0, 4)
        target = self.capture()
        self.assertEqual((target["appName"], target["selectedText"]), ("Native", "keep"))
        self.assertEqual(self.insert(target, "kept"), INSERTED)
        self.assertEqual(app.texts()["single"], "kept me")

    def test_typing_goes_only_into_the_focused_client_whichever_kind(self):
        # An X11 client (through XWayland) and a native one side by side: the native one is
        # typed into through the compositor (where it offers a keyboard), never through the X
        # server; the X11 one, once it has the focus, through the X server (or IBus's commit,
        # where IBus runs). Neither gets a key or a text meant for the other.
        native = self.start("Native")
        x11 = self.start("Xclient", backend="x11")
        self.show(x11, "single", "x11 text", 8, 8)
        for target_app, spectator in ((native, x11), (x11, native)):
            with self.subTest(target=target_app is native and "native" or "x11"):
                before = spectator.texts()
                self.show(target_app, "typed", "[]", 1, 1)
                target = self.capture()
                if target_app is native and not NATIVE_TAKEN and not LAYOUT_ONLY:
                    self.assertEqual(self.insert(target, "typed"), NOT_TYPED)
                    self.assertEqual(target_app.texts()["typed"], "[]")
                elif (os.environ.get("XDG_CURRENT_DESKTOP") == "GNOME" or
                      os.environ.get("IBUS_ADDRESS_FILE")):
                    # The shell runs IBus, which takes an X11 client's text whole; with the
                    # project's extension, the shell says which native window has the keyboard
                    # and commits into it (or IBus does, into a window that speaks to it).
                    self.assertEqual(self.insert(target, "typed é 字"), INSERTED)
                    self.assertEqual(target_app.texts()["typed"], "[typed é 字]")
                elif not SCREEN.types_into_native_clients:
                    # XWayland takes its keymap from the compositor, and KWin's fake input reads
                    # the keys with it: only characters with keys of their own there.
                    self.assertEqual(self.insert(target, "typed é 字"), NOT_TYPED)
                    self.assertEqual(self.insert(self.capture(), "typed ok"), INSERTED)
                    self.assertEqual(target_app.texts()["typed"], "[typed ok]")
                else:
                    self.assertEqual(self.insert(target, "typed é 字"), INSERTED)
                    self.assertEqual(target_app.texts()["typed"], "[typed é 字]")
                self.assertEqual(spectator.texts(), before)

    def test_a_compositor_without_a_virtual_keyboard_types_nothing(self):
        # As on GNOME or KDE: no compositor that offers a virtual keyboard (here: one the bridge
        # cannot reach) and no compositor to ask which window has the focus (no sway). Reading and writing
        # through the control's editable text go on; a control that can only be typed into is
        # refused before any key, since XTEST would reach X11 clients only.
        env = dict(os.environ, WAYLAND_DISPLAY="wayland-absent")
        env.pop("SWAYSOCK", None)
        self.bridge.close()
        self.bridge = Bridge(BINARY, env)
        self.assertEqual(self.bridge.send(id="p", op="permissions"),
                         {"accessibility": True, "id": "p", "ok": True})
        native = self.start("Native")
        x11 = self.start("Xclient", backend="x11")
        self.show(x11, "single", "x11 text", 8, 8)
        self.show(native, "single", "Hello brave world", 6, 11)
        self.assertEqual(self.insert(self.capture(), "new"),
                         {"id": "i", "inserted": True, "ok": True})
        self.show(native, "typed", "keep me", 0, 4)
        target = self.capture()
        self.assertEqual((target["appName"], target["selectedText"]), ("Native", "keep"))
        self.assertEqual(self.insert(target, "lost"),
                         {"error": "unsafe_input", "id": "i", "ok": False})
        self.assertEqual(native.texts(), dict(EMPTY, single="Hello new world", typed="keep me"))
        self.assertEqual(x11.texts(), dict(EMPTY, single="x11 text"))

    def test_an_application_started_after_typing_gets_a_keyboard(self):
        # The keyboard that typed last is the seat's until the user presses a key of theirs; one
        # taken off the seat leaves it with none, and Chromium then starts without a window.
        if not shutil.which("chromium"):
            self.skipTest("chromium is not installed")
        if not SCREEN.types_into_native_clients:
            self.skipTest("the compositor offers no virtual keyboard: nothing is typed")
        # As a user's seat is: a keyboard with a keymap, the last one used.
        SCREEN.hold_a_keyboard()
        app = self.start("Native")
        self.show(app, "typed", "[]", 1, 1)
        self.assertEqual(self.insert(self.capture(), "typed"),
                         {"id": "i", "inserted": True, "ok": True})
        page = ChromiumPage("textarea")
        # The applications suite gives the seat a keyboard before each application: not here.
        try:
            page.open("textarea", "a page", 0, 1, hold_keyboard=False)
            self.assertEqual(page.page(), {"text": "a page", "start": 0, "end": 1,
                                           "focused": True})
        finally:
            page.close()


if __name__ == "__main__":
    BINARY = binary_argument()
    # Whether a native client's control without editable text takes a text: typed where the
    # compositor offers a virtual keyboard (sway), committed where the GNOME Shell runs the
    # project's extension.
    NATIVE_TAKEN = (SCREEN.types_into_native_clients or
                    getattr(SCREEN, "commits_into_native_clients", False))
    # On KWin, where the session grants the bridge KWin's fake input: a native client takes
    # texts whose characters the user's layout has; or, where it speaks to IBus itself (the
    # session runs IBus), every text through IBus's commit, KWin saying which window is active.
    LAYOUT_ONLY = getattr(SCREEN, "types_with_the_layout", False)
    if LAYOUT_ONLY and os.environ.get("IBUS_ADDRESS_FILE"):
        NATIVE_TAKEN = True
    if not os.environ.get("SB_PRIVATE_DESKTOP") or not os.environ.get("WAYLAND_DISPLAY"):
        print("no private Wayland desktop: skipped (run inside tools/desktop_session.py --wayland "
              "or --kde)")
        sys.exit(77)
    fail_rather_than_hang()
    unittest.main(verbosity=2)
