#!/usr/bin/env python3
"""End to end against applications people use, installed from Debian's packages: the built
selection-bridge captures and inserts, and the truth is read through the application's own
channel (the file it saves), never through accessibility.

Usage: applications_test.py PATH_TO_BINARY   (inside tools/desktop_session.py)
One table of cases runs against each application in APPLICATIONS whose program is installed.
"""
import contextlib
import os
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from support.applications import (BROWSERS_ON_XWAYLAND, Application, BrowserPage,  # noqa: E402
                                  ChromiumPage, FirefoxPage, LineDialog, TextEditor, Writer)
from support.bridge import Bridge, binary_argument, fail_rather_than_hang  # noqa: E402
from support.keyboard import Keyboard  # noqa: E402
from support.screens import SCREEN, wait_for_window  # noqa: E402
from support.test_application import App  # noqa: E402

BINARY = None
KEYBOARD = None

# Holds IBus's panel extension name as its emoji picker does (letting it be taken) or not, until
# its standard input closes; prints "held" once it has it, then at the end whether it still has.
PANEL_HOLDER = """
import sys
import gi
gi.require_version("IBus", "1.0")
from gi.repository import Gio, GLib, IBus
name = "org.freedesktop.IBus.Panel.Extension.Emoji"
bus = Gio.DBusConnection.new_for_address_sync(
    IBus.get_address(), Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
    | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
def call(method, args, reply):
    return bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         method, args, GLib.VariantType(reply), 0, 1000, None).unpack()[0]
# Taken from IBus's own emoji picker where it runs, which lets it be taken.
flags = (1 | 2) if sys.argv[1] == "lets" else 2
assert call("RequestName", GLib.Variant("(su)", (name, flags)), "(u)") == 1
print("held", flush=True)
sys.stdin.read()
print("holds" if call("GetNameOwner", GLib.Variant("(s)", (name,)), "(s)") == bus.get_unique_name()
      else "lost", flush=True)
"""


# Another IBus client that focuses an input context of its own without any window, as an
# application whose window lost the focus and has not told IBus yet would still have it; prints
# "focused" once IBus has it, and at the end every text committed to it.
INPUT_CONTEXT_TAKER = """
import sys, threading
import gi
gi.require_version("IBus", "1.0")
from gi.repository import GLib, IBus
bus = IBus.Bus()
context = bus.create_input_context("taker")
context.set_capabilities(IBus.Capabilite.FOCUS | IBus.Capabilite.PREEDIT_TEXT)
got = []
context.connect("commit-text", lambda _c, text: got.append(text.get_text()))
context.focus_in()
loop = GLib.MainLoop()
def wait():
    sys.stdin.read()
    GLib.idle_add(loop.quit)
threading.Thread(target=wait, daemon=True).start()
GLib.idle_add(lambda: print("focused", flush=True))
loop.run()
print(repr(got), flush=True)
"""


class PanelHolder:
    """Another client of IBus holding its panel extension's name, for the time of a `with`."""

    def __init__(self, lets_it_be_taken):
        self.proc = subprocess.Popen(
            ["/usr/bin/python3", "-c", PANEL_HOLDER, "lets" if lets_it_be_taken else "keeps"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.held = None

    def __enter__(self):
        assert self.proc.stdout.readline().strip() == "held"
        return self

    def holds(self):
        if self.held is None:
            self.proc.stdin.close()
            self.held = self.proc.stdout.readline().strip() == "holds"
            self.proc.wait(10)
            self.proc.stdout.close()
        return self.held

    def __exit__(self, *_):
        if self.held is None:
            self.holds()

# name, how to start it, and the cases known to be refused: case -> (why, the selection as
# captured). There the insert must be refused and write nothing.
CHROMIUM_OFFSETS = ("Chromium reports no selection where its ends, converted twice, fall inside "
                    "a character outside the BMP: no selection is captured", "")
# As a Wayland client Chromium keeps the low 16 bits of a typed character: such a text is refused.
CHROMIUM_WAYLAND_KEYS = ("Chromium as a Wayland client keeps 16 bits of a typed character: a text "
                         "with a character outside the BMP is not typed", "note")
RICH_TEXT_LINES = ("Return in a rich text element starts a new block, not a line of its text",
                   "two")
APPLICATIONS = [
    ("mousepad (GTK 3)",
     lambda: TextEditor(["mousepad", "--disable-server"], "notes.txt", on_wayland=False), {}),
    ("gnome-text-editor (GTK 4)",
     lambda: TextEditor(["gnome-text-editor", "--standalone"], "notes.txt"), {}),
    ("FeatherPad (Qt 5, plain text edit)",
     lambda: TextEditor(["featherpad", "--standalone"], "notes.txt", shows_first=True,
                        switch_keys=("alt+Right", "alt+Left")), {}),
    ("kdialog (Qt 5, line edit)", LineDialog, {}),
    ("LibreOffice Writer (VCL, paragraph)", Writer, {}),
    ("Firefox (a text area, typed)", lambda: FirefoxPage("textarea"), {}),
    ("Firefox (an editable element, typed)", lambda: FirefoxPage("editable"),
     {"several lines": RICH_TEXT_LINES}),
    ("Chromium (a text area, typed)", lambda: ChromiumPage("textarea"),
     dict({"emoji with modifier before": CHROMIUM_OFFSETS},
          **({"astral before, astral inserted": CHROMIUM_WAYLAND_KEYS}
             if os.environ.get("SWAYSOCK") else {}))),
]

NOT_TYPED = ("the compositor offers its clients no virtual keyboard: a control without editable "
             "text is not typed into")
NOT_KEYED = ("typed through XWayland or KWin's fake input, with the compositor's keymap: a text "
             "with a character without a key of its own is not typed")


def known_cases(name, known):
    """The cases known to be refused for an application: where the compositor offers no virtual
    keyboard (KWin, GNOME Shell), every case of a control that is typed into, unless it is an X11
    client: where IBus runs (GNOME Shell starts it) it takes the texts whole, and elsewhere the
    keys go through XWayland, for characters with keys of their own only (as through KWin's fake
    input, into a native client); or the GNOME Shell commits it through the project's
    extension."""
    if "typed" not in name or SCREEN.types_into_native_clients:
        return known
    if not BROWSERS_ON_XWAYLAND and getattr(SCREEN, "commits_into_native_clients", False):
        # The GNOME Shell's extension commits into the browsers' text inputs.
        return known
    if BROWSERS_ON_XWAYLAND or getattr(SCREEN, "types_with_the_layout", False):
        if BROWSERS_ON_XWAYLAND and (os.environ.get("XDG_CURRENT_DESKTOP") == "GNOME" or
                                     os.environ.get("IBUS_ADDRESS_FILE")):
            return known
        unkeyed = {case: (NOT_KEYED, selected) for case, _, _, selected, inserted, _ in CASES
                   if not all(c == "\n" or " " <= c <= "~" for c in inserted)}
        return dict(unkeyed, **known)
    return {case: known.get(case, (NOT_TYPED, selected))
            for case, _, _, selected, _, _ in CASES}


# name, file, (line, start, end) selected in caret positions, the selection as captured, text
# inserted, the file after
CASES = [
    ("ascii", "Hello brave new world\n", (0, 6, 11), "brave", "there",
     "Hello there new world\n"),
    ("accents", "Voilà déjà vu\n", (0, 6, 10), "déjà", "naïve", "Voilà naïve vu\n"),
    ("cjk", "中文 テキスト 한국어\n", (0, 3, 7), "テキスト", "文字", "中文 文字 한국어\n"),
    ("emoji with modifier before", "👍🏽 ok fine\n", (0, 2, 4), "ok", "good", "👍🏽 good fine\n"),
    ("astral before, astral inserted", "𝄞 note here\n", (0, 2, 6), "note", "𝄢 clef",
     "𝄞 𝄢 clef here\n"),
    ("several lines", "one\ntwo\nthree\n", (1, 0, 3), "two", "2\n2b", "one\n2\n2b\nthree\n"),
    # Letters typed twice in a row: an input method that matches the keys it passes on by their
    # time took the second for the first coming back (Firefox under IBus).
    ("doubled letters", "Hello brave new world\n", (0, 6, 11), "brave", "bookkeeper committee all",
     "Hello bookkeeper committee all new world\n"),
    ("long mixed text", "Hello brave new world\n", (0, 6, 11), "brave",
     "Zürich, Genève and Ōsaka und 東京: the quick brown fox jumps over the lazy dog, "
     "naïve café déjà vu, bookkeeper committee; 1234567890 (a+b)*c = d/e; "
     "Ελληνικά και русский текст; the end",
     "Hello Zürich, Genève and Ōsaka und 東京: the quick brown fox jumps over the lazy dog, "
     "naïve café déjà vu, bookkeeper committee; 1234567890 (a+b)*c = d/e; "
     "Ελληνικά και русский текст; the end new world\n"),
    # Shifted keys, and keys bound just before, right after a keymap change: Chromium under
    # fcitx typed "(" as "9" and "+" as "=" there.
    ("keys after a keymap change", "Hello brave new world\n", (0, 6, 11), "brave",
     "90 (a+b)*c = d/e; Ελληνικά και р90 (a+b)*c = d/e; αβγδεζηθλμξπστ"
     "90 (a+b)*c = d/e; абвгдежзийклмн",
     "Hello 90 (a+b)*c = d/e; Ελληνικά και р90 (a+b)*c = d/e; αβγδεζηθλμξπστ"
     "90 (a+b)*c = d/e; абвгдежзийклмн new world\n"),
    # More characters without keys of their own than one keymap change binds.
    ("many characters", "Hello brave new world\n", (0, 6, 11), "brave",
     "αβγδεζηθικλμνξοπρστυφχψω абвгдежзий", "Hello αβγδεζηθικλμνξοπρστυφχψω абвгдежзий new world\n"),
]


def chosen(applications):
    """The applications whose names hold one of the words of SB_APPLICATIONS (comma-separated),
    or all of them where it is not set: for a run on a few of them."""
    words = [w.strip().lower() for w in os.environ.get("SB_APPLICATIONS", "").split(",")
             if w.strip()]
    return [a for a in applications if not words or any(w in a[0].lower() for w in words)]


def installed(applications, only=Application):
    """(name, application, known cases) for each of `applications` whose program is here, and
    that is an `only` (the browsers, say)."""
    for name, make, known in chosen(applications):
        application = make()
        if application.available() and isinstance(application, only):
            yield name, application, known
        else:
            application.close()


def fcitx_says(state, seconds=30):
    """Waits until fcitx 5 answers `state` ("1": its engine off, "2": on) for the focused input
    context; None: nothing to wait for."""
    deadline = time.monotonic() + seconds
    while state is not None and time.monotonic() < deadline:
        try:
            done = subprocess.run(["fcitx5-remote"], capture_output=True, text=True, timeout=5)
            if done.stdout.strip() == state:
                return
        except subprocess.TimeoutExpired:
            pass
        time.sleep(0.1)


def desktop_state(keyboard):
    """What a refused insert may have seen: the keys held, the input method's state, the
    window in front."""
    def output(*command):
        try:
            done = subprocess.run(command, capture_output=True, text=True, timeout=5)
            return done.stdout.strip() or done.stderr.strip()
        except (OSError, subprocess.TimeoutExpired) as e:
            return repr(e)
    state = {"keys held (keycodes, modifiers, latched, latched group)": keyboard.held(),
             "window in front": output("xdotool", "getactivewindow", "getwindowname")}
    if os.environ.get("SB_FCITX"):
        state["fcitx5 (state, input method)"] = (output("fcitx5-remote"),
                                                 output("fcitx5-remote", "-n"))
    if os.environ.get("IBUS_ADDRESS_FILE"):
        state["IBus engine"] = output("ibus", "engine")
    return state


class Applications(unittest.TestCase):
    @contextlib.contextmanager
    def running(self, under_test, **subtest):
        """One subtest with a bridge of its own, which must end with status 0 and nothing on
        standard error; the application under test is closed after it."""
        with self.subTest(**subtest):
            # A key the tests' own tools left down would refuse every typed insert after it.
            held = KEYBOARD.held()
            if any(held):
                print("keys held before %s, let go: %s" % (subtest, held), file=sys.stderr)
                KEYBOARD.let_go()
            bridge = Bridge(BINARY)
            try:
                yield bridge
            except unittest.SkipTest:
                raise
            except Exception:
                print("desktop after %s failed: %s" % (subtest, desktop_state(KEYBOARD)),
                      file=sys.stderr)
                raise
            finally:
                # Closed whatever the bridge's end says: an application left open would be in
                # front in every later case, and fail them all.
                ended = bridge.close()
                under_test.close()
                self.assertEqual(ended, (0, b""))

    def captured(self, bridge):
        captured = bridge.send(id="c", op="capture")
        self.assertTrue(captured["ok"], captured)
        return captured["target"]

    def test_capture_and_insert_exactly(self):
        ran = 0
        for name, make, known in chosen(APPLICATIONS):
            known = known_cases(name, known)
            for case, text, (line, start, end), selected, inserted, after in CASES:
                # A typed text the application shows only after the confirmation window answers
                # "inputSent", which is right; under a loaded machine that happens now and then,
                # so such a case is run once more, provided nothing but the text or nothing at
                # all was written.
                for attempt in (1, 2):
                    application = make()
                    if not application.available():
                        application.close()
                        break
                    if not application.multiline:
                        if "\n" in text.rstrip("\n"):
                            application.close()
                            break
                        text, after = text.rstrip("\n"), after.rstrip("\n")
                    with self.running(application, application=name, case=case,
                                      attempt=attempt) as bridge:
                        application.prepare(text, line, selected, start, end)
                        started = time.monotonic()
                        captured = bridge.send(id="c", op="capture")
                        capture_s = time.monotonic() - started
                        self.assertTrue(captured["ok"], captured)
                        if case in known:
                            why, as_captured = known[case]
                            self.assertEqual(captured["target"]["selectedText"], as_captured, why)
                            refused = bridge.send(id="i", op="insert",
                                                  token=captured["target"]["token"],
                                                  text=inserted)
                            self.assertFalse(refused["ok"], refused)
                            self.assertIn(refused["error"], ("unsafe_input", "target_changed"))
                            self.assertEqual(application.saved(), text)
                            print("\n%s, %s: %s; refused, nothing written"
                                  % (name, case, why), file=sys.stderr)
                            break
                        self.assertEqual(captured["target"]["selectedText"], selected)
                        started = time.monotonic()
                        answer = bridge.send(id="i", op="insert",
                                             token=captured["target"]["token"], text=inserted)
                        insert_s = time.monotonic() - started
                        shown = application.saved()
                        late = {"id": "i", "inputSent": True, "inserted": False, "ok": True}
                        if attempt == 1 and answer == late and shown in (text, after):
                            print("\n%s, %s: not shown within the confirmation window, then "
                                  "%s; once more" % (name, case,
                                                     "shown" if shown == after else "not at all"),
                                  file=sys.stderr)
                            continue
                        self.assertEqual((answer, shown),
                                         ({"id": "i", "inserted": True, "ok": True}, after))
                        ran += 1
                        print("\n%s, %s: capture %.0f ms, inserted in %.0f ms"
                              % (name, case, capture_s * 1e3, insert_s * 1e3), file=sys.stderr)
                        break
        if ran == 0:
            self.skipTest("none of the applications is installed")

    def test_password_field_is_refused(self):
        for name, application, _ in installed(APPLICATIONS):
            with self.running(application, application=name) as bridge:
                if not application.prepare_password():
                    continue
                self.assertEqual(bridge.send(id="c", op="capture"),
                                 {"error": "unsafe_input", "id": "c", "ok": False})

    def test_an_application_without_accessibility_raised_is_in_front(self):
        # The application captured keeps its window's active state for a while: the X input
        # focus decides which one is in front. The first three are editors.
        if not shutil.which("xterm"):
            self.skipTest("xterm is not installed")
        for name, application, _ in installed(APPLICATIONS[:3]):
            with self.running(application, application=name) as bridge:
                terminal = None
                try:
                    application.prepare("keep me\n", 0, "keep", 0, 4)
                    token = self.captured(bridge)["token"]
                    terminal = subprocess.Popen(["xterm", "-T", "Terminal"])
                    wait_for_window("Terminal")
                    SCREEN.activate(name="Terminal")
                    self.assertEqual(bridge.send(id="c2", op="capture"),
                                     {"error": "unavailable", "id": "c2", "ok": False})
                    self.assertEqual(bridge.send(id="i", op="insert", token=token, text="x"),
                                     {"error": "target_changed", "id": "i", "ok": False})
                    application.activate()
                    self.assertEqual(application.saved(), "keep me\n")
                finally:
                    if terminal:
                        terminal.kill()
                        terminal.wait()

    def test_the_document_switched_to_is_the_one_written(self):
        # An editor with a document in each tab: after a capture in one, the user switches to
        # the other and selects there. The same bridge captures and writes in that one alone.
        for name, application, _ in installed(APPLICATIONS[:3]):
            with self.running(application, application=name) as bridge:
                application.prepare("keep me\n", 0, "keep", 0, 4, other="other text\n")
                self.assertEqual(self.captured(bridge)["selectedText"], "keep")
                application.switch_document()
                application.select(0, 0, 5, "other")
                target = self.captured(bridge)
                self.assertEqual(target["selectedText"], "other")
                self.assertEqual(bridge.send(id="i", op="insert", token=target["token"],
                                             text="changed"),
                                 {"id": "i", "inserted": True, "ok": True})
                self.assertEqual(application.saved(application.other_path), "changed text\n")
                self.assertEqual(application.shown(), "keep me\n")

    def test_focus_moved_to_the_find_bar_nothing_written(self):
        # Within the application: the editor's own find bar takes the focus after the capture.
        # (gnome-text-editor's control is asked for where it was last found; this shows it is
        # not once it has lost the focus.)
        for name, application, _ in installed(APPLICATIONS[:3]):
            with self.running(application, application=name) as bridge:
                application.prepare("keep me\n", 0, "keep", 0, 4)
                token = self.captured(bridge)["token"]
                SCREEN.key("ctrl+f")
                time.sleep(1.0)
                SCREEN.type("me")
                time.sleep(0.5)
                self.assertEqual(bridge.send(id="i", op="insert", token=token, text="x"),
                                 {"error": "target_changed", "id": "i", "ok": False})
                SCREEN.key("Escape")
                self.assertEqual(application.saved(), "keep me\n")

    def test_another_application_raised_nothing_written(self):
        for name, application, _ in installed(APPLICATIONS):
            with self.running(application, application=name) as bridge:
                other = None
                try:
                    kept = "keep me\n" if application.multiline else "keep me"
                    application.prepare(kept, 0, "keep", 0, 4)
                    token = self.captured(bridge)["token"]
                    other = App("Raised")
                    self.assertEqual(bridge.send(id="i", op="insert", token=token, text="x"),
                                     {"error": "target_changed", "id": "i", "ok": False})
                    self.assertEqual(other.texts()["single"], "")
                    application.activate()
                    self.assertEqual(application.saved(), kept)
                finally:
                    if other:
                        other.close()

    def test_an_input_method_that_composes_is_never_typed_through(self):
        """With a pinyin engine on, typed letters would become its preedit. Under fcitx 5 the
        insert is refused before any key, and the text stays as it was; under IBus the text is
        committed whole, past the engine, and goes in exactly. With a keyboard layout as the
        engine again, the same insert goes in."""
        if os.environ.get("IBUS_ADDRESS_FILE"):
            if not os.path.exists("/usr/share/ibus/component/libpinyin.xml"):
                self.skipTest("no pinyin engine for IBus (package ibus-libpinyin)")
            switch_on = [["ibus", "engine", "libpinyin"]]
            switch_off = [["ibus", "engine", "xkb:us::eng"]]
            committed = True
            switched_on = switched_off = None
        elif os.environ.get("SB_FCITX"):
            switch_on = [["fcitx5-remote", "-s", "pinyin"], ["fcitx5-remote", "-o"]]
            switch_off = [["fcitx5-remote", "-c"]]
            committed = False
            # fcitx 5 loads pinyin the first time it is switched on (2 s here, longer on a
            # slower machine): the test goes on once fcitx says the engine is on, or off.
            switched_on, switched_off = "2", "1"
        else:
            self.skipTest("no input method runs on this desktop (desktop_session.py --ibus, "
                          "--fcitx)")
        ran = 0
        for name, application, _ in installed(APPLICATIONS, only=BrowserPage):
            with self.running(application, application=name) as bridge:
                try:
                    kept = "keep me\n" if application.multiline else "keep me"
                    application.prepare(kept, 0, "keep", 0, 4)
                    for command in switch_on:
                        subprocess.run(command, capture_output=True)
                    fcitx_says(switched_on)
                    token = self.captured(bridge)["token"]
                    answer = bridge.send(id="i", op="insert", token=token, text="hello")
                    if committed:
                        self.assertEqual(answer, {"id": "i", "inserted": True, "ok": True})
                        self.assertEqual(application.saved(), kept.replace("keep", "hello", 1))
                        before_caret = "hello"
                    else:
                        self.assertEqual(answer, {"error": "unsafe_input", "id": "i", "ok": False})
                        time.sleep(0.5)
                        self.assertEqual(application.saved(), kept)
                        before_caret = ""
                    # And with a keyboard layout as the engine, an insert goes in: at the caret
                    # after the committed text, or over the selection kept.
                    for command in switch_off:
                        subprocess.run(command, capture_output=True)
                    fcitx_says(switched_off)
                    token = self.captured(bridge)["token"]
                    self.assertEqual(bridge.send(id="i", op="insert", token=token, text="world"),
                                     {"id": "i", "inserted": True, "ok": True})
                    self.assertEqual(application.saved(),
                                     kept.replace("keep", before_caret + "world", 1))
                    ran += 1
                finally:
                    for command in switch_off:
                        subprocess.run(command, capture_output=True)
        if ran == 0:
            self.skipTest("no browser is installed")

    def test_another_input_context_focused_after_the_capture_gets_nothing(self):
        """IBus's focus on another client's context than at the capture (the browser's window
        keeping the X focus): the text is not committed there but typed into the browser, and
        that client gets nothing."""
        if not os.environ.get("IBUS_ADDRESS_FILE"):
            self.skipTest("IBus does not run on this desktop (desktop_session.py --ibus)")
        ran = 0
        for name, application, _ in installed(APPLICATIONS, only=BrowserPage):
            with self.running(application, application=name) as bridge:
                kept = "keep me\n" if application.multiline else "keep me"
                application.prepare(kept, 0, "keep", 0, 4)
                token = self.captured(bridge)["token"]
                taker = subprocess.Popen(["/usr/bin/python3", "-c", INPUT_CONTEXT_TAKER],
                                         stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
                try:
                    self.assertEqual(taker.stdout.readline().strip(), "focused")
                    self.assertEqual(bridge.send(id="i", op="insert", token=token, text="hello"),
                                     {"id": "i", "inserted": True, "ok": True})
                    self.assertEqual(application.saved(), kept.replace("keep", "hello", 1))
                finally:
                    taker.stdin.close()
                    got = taker.stdout.readline().strip()
                    taker.wait(10)
                    taker.stdout.close()
                self.assertEqual(got, "[]")
                ran += 1
        if ran == 0:
            self.skipTest("no browser is installed")

    def test_the_input_methods_panel_held_by_another_client(self):
        """Under IBus a text is committed through its panel extension's name, taken for the
        commit only. A client that holds the name and lets it be taken (the emoji picker) has it
        back after the insert; one that does not let it be taken keeps it, and the text is typed
        instead. Either way it goes in exactly."""
        if not (os.environ.get("IBUS_ADDRESS_FILE") or
                (BROWSERS_ON_XWAYLAND and os.environ.get("XDG_CURRENT_DESKTOP") == "GNOME")):
            self.skipTest("the browsers do not speak to IBus here (desktop_session.py --ibus; "
                          "--gnome with SB_BROWSERS_ON_XWAYLAND=1)")
        ran = 0
        for name, application, _ in installed(APPLICATIONS, only=BrowserPage):
            for lets_it_be_taken in (True, False):
                with self.running(application, application=name,
                                  lets_it_be_taken=lets_it_be_taken) as bridge:
                    kept = "keep me\n" if application.multiline else "keep me"
                    application.prepare(kept, 0, "keep", 0, 4)
                    with PanelHolder(lets_it_be_taken) as holder:
                        token = self.captured(bridge)["token"]
                        self.assertEqual(
                            bridge.send(id="i", op="insert", token=token, text="hello"),
                            {"id": "i", "inserted": True, "ok": True})
                        self.assertEqual(application.saved(), kept.replace("keep", "hello", 1))
                        self.assertTrue(holder.holds(), "the holder did not get its name back")
                    ran += 1
                application = type(application)(application.kind)
            application.close()
        if ran == 0:
            self.skipTest("no browser is installed")


if __name__ == "__main__":
    BINARY = binary_argument()
    if not os.environ.get("SB_PRIVATE_DESKTOP") or not os.environ.get("DISPLAY"):
        print("no private desktop: skipped (run inside tools/desktop_session.py)")
        sys.exit(77)
    KEYBOARD = Keyboard()
    fail_rather_than_hang()
    unittest.main(verbosity=2)
