"""Applications people use, installed from Debian's packages, each driven as a user would and read
through its own channel (the file it saves, what it prints, the page's own script), never
through accessibility."""
import glob
import json
import os
import shutil
import signal
import subprocess
import tempfile
import time
import urllib.parse

from support.screens import SCREEN, select_with_keys, wait_for_window

# Prints the process of every application on the accessibility bus.
# On a Wayland session, the browsers as X11 clients (through XWayland), as Electron applications
# that default to X11 run, where SB_BROWSERS_ON_XWAYLAND is set.
BROWSERS_ON_XWAYLAND = bool(os.environ.get("WAYLAND_DISPLAY")
                            and os.environ.get("SB_BROWSERS_ON_XWAYLAND"))

REGISTERED = """
import gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi
desktop = Atspi.get_desktop(0)
for i in range(desktop.get_child_count()):
    child = desktop.get_child_at_index(i)
    if child is not None:
        print(child.get_process_id())
"""


class Application:
    """One application under test, started on a folder of its own; `shown` is what its own
    channel says its control holds. `multiline`: whether its control holds several lines."""

    multiline = True
    environment = {}
    # Whether the tests can drive it on a Wayland session: GTK 3 applications there ignore the
    # arrow, Home and save keys of the tests' virtual keyboards (wtype), so neither a selection
    # nor a save can be made with keys.
    on_wayland = True

    def __init__(self, program):
        self.program = program
        self.folder = tempfile.mkdtemp(prefix="sb-app-")
        self.proc = None

    def available(self):
        if os.environ.get("SWAYSOCK") and not self.on_wayland:
            return False
        return shutil.which(self.program) is not None

    def start(self, argv, hold_keyboard=True, **kwargs):
        """`hold_keyboard`: leave the seat a keyboard first, as a user's always has one."""
        env = dict(os.environ, GTK_A11Y="atspi", NO_AT_BRIDGE="0", **self.environment)
        # A home of its own, as on a first start: nothing restored from an earlier run (documents
        # reopened as tabs, recent files) and nothing left in the home of whoever runs the tests.
        home = os.path.join(self.folder, "home")
        env["HOME"] = home
        # But the session's IBus, whose address a client finds under the session's configuration
        # folder (where GNOME Shell started the daemon), as in a user's home.
        addresses = glob.glob(os.path.join(os.environ.get("XDG_CONFIG_HOME", "/nonexistent"),
                                           "ibus", "bus", "*"))
        if addresses and "IBUS_ADDRESS_FILE" not in env:
            env["IBUS_ADDRESS_FILE"] = max(addresses, key=os.path.getmtime)
        for name, under in (("XDG_CONFIG_HOME", ".config"), ("XDG_DATA_HOME", ".local/share"),
                            ("XDG_STATE_HOME", ".local/state"), ("XDG_CACHE_HOME", ".cache")):
            env[name] = os.path.join(home, under)
            os.makedirs(env[name], exist_ok=True)
        if os.environ.get("WAYLAND_DISPLAY") and "MOZ_ENABLE_WAYLAND" not in self.environment:
            env["MOZ_ENABLE_WAYLAND"] = "1"  # Firefox as a native Wayland client
        if hold_keyboard:
            SCREEN.hold_a_keyboard()
        kwargs.setdefault("stdout", subprocess.DEVNULL)
        # A group of its own: browsers and LibreOffice start helper processes.
        self.proc = subprocess.Popen(argv, env=env, stderr=subprocess.DEVNULL,
                                     start_new_session=True, **kwargs)

    def prepare_password(self):
        """Shows a password field holding a secret, focused; False where the application has
        none to show."""
        return False

    def wait_until_accessible(self, seconds=20):
        """Until a process of the application's is on the accessibility bus: a window may show
        (and take keys) before it is, and an application not there is rightly "unavailable"."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            listed = subprocess.run(["/usr/bin/python3", "-c", REGISTERED], capture_output=True,
                                    text=True, timeout=30).stdout.split()
            for pid in listed:
                try:
                    if os.getpgid(int(pid)) == self.proc.pid:
                        return
                except (ProcessLookupError, ValueError):
                    continue
            time.sleep(0.2)
        raise TimeoutError("%s is not on the accessibility bus" % self.program)

    def save(self):
        """Asks the application to put its text where `shown` reads it."""

    def activate(self):
        """Brings the application's window to the front."""

    # How long a text that has not changed since the save was asked for is waited on: an editor
    # may take a second or more to write a change on a loaded machine.
    unchanged_wait = 0.5

    def saved(self, *where):
        """What `shown(*where)` reads once the application has saved and it has stood still for
        a while: the application takes its time."""
        original = self.shown(*where)
        # A save asked for on a loaded machine can come too late to be seen (gnome-text-editor on
        # sway, once): where nothing changed, it is asked for once more.
        for _ in range(2):
            self.save()
            before, since = original, time.monotonic()
            deadline = time.monotonic() + 5
            while time.monotonic() < deadline:
                time.sleep(0.1)
                now = self.shown(*where)
                if now != before:
                    before, since = now, time.monotonic()
                elif time.monotonic() - since >= (0.5 if before != original
                                                  else self.unchanged_wait):
                    break
            if before != original:
                break
        return before

    def close(self):
        if self.proc:
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.proc.wait()
            if self.proc.stdout:
                self.proc.stdout.close()
        shutil.rmtree(self.folder, ignore_errors=True)


class TextEditor(Application):
    """An editor opened on a file; the selection is made with keys, and the file it saves is the
    truth."""

    unchanged_wait = 2.0

    def __init__(self, command, title, loaded=0.5, on_wayland=True, shows_first=False,
                 switch_keys=("ctrl+Page_Up", "ctrl+Page_Down")):
        """`shows_first`: whether of the documents opened at once, the first one is shown as a
        rule (or the last one); `switch_keys`: the two keys that go to the neighbouring tab, one
        each way."""
        super().__init__(command[0])
        self.on_wayland = on_wayland
        self.command, self.title, self.loaded = command, title, loaded
        self.shows_first, self.switch_keys = shows_first, switch_keys
        self.path = os.path.join(self.folder, "notes.txt")
        self.other_path = os.path.join(self.folder, "other.txt")

    def prepare(self, text, line, selected, start, end, other=None):
        """Opens the file holding `text` with `selected` selected; where `other` is given, a
        second document holding it is opened first, behind the one selected in."""
        with open(self.path, "w", encoding="utf-8") as f:
            f.write(text)
        documents = [self.path]
        if other is not None:
            with open(self.other_path, "w", encoding="utf-8") as f:
                f.write(other)
            documents.insert(len(documents) if self.shows_first else 0, self.other_path)
        self.start(self.command + documents)
        names = [self.title] + ([os.path.basename(self.other_path)] if other is not None else [])
        wait_for_window(*names)
        self.wait_until_accessible()
        if other is not None:
            self.show_document(self.title)
        self.activate()
        time.sleep(self.loaded)  # the document is loaded after the window shows
        self.select(line, start, end, selected)

    def show_document(self, name):
        """Brings the document `name` to the front of the two open, as a user does with the
        keyboard. The tabs come in the order the documents loaded in, which can vary (FeatherPad
        on sway), and FeatherPad's keys do not go round from its last tab to its first, so the
        two keys take turns. While the documents load, the window's title can name one and then
        the other: only a title that stays is acted on."""
        names = (self.title, os.path.basename(self.other_path))
        deadline = time.monotonic() + 60
        pressed = 0
        while time.monotonic() < deadline:
            shown = wait_for_window(*names)
            time.sleep(0.5)
            if wait_for_window(*names) != shown:
                continue
            if shown == name:
                return
            if SCREEN.activate(name=shown):
                SCREEN.key(self.switch_keys[pressed % 2])
                pressed += 1
        raise TimeoutError("%r was never shown in front of the other document" % name)

    def select(self, line, start, end, selected):
        # Keys sent while the document is still loading can be lost: the selection is checked
        # through the editor's own clipboard, and made again where it is not the one meant.
        for _ in range(4):
            select_with_keys(line, start, end)
            if self.copied() == selected:
                return
            time.sleep(1.0)

    def switch_document(self):
        self.show_document(os.path.basename(self.other_path))

    def copied(self):
        SCREEN.key("ctrl+c")
        time.sleep(0.3)
        return SCREEN.clipboard()

    def activate(self):
        # A window may go while it is being activated (LibreOffice replaces its first one).
        deadline = time.monotonic() + 15
        while True:
            if SCREEN.activate(name=self.title) or time.monotonic() > deadline:
                break
            time.sleep(0.3)

    def save(self):
        SCREEN.key("ctrl+s")

    def shown(self, path=None):
        with open(path or self.path, encoding="utf-8") as f:
            return f.read()


class Writer(TextEditor):
    """LibreOffice Writer on a text file: saving asks whether to keep the format, and Return
    keeps it. Its GTK 3 front end is the one with accessibility (a GNOME or Xfce session picks
    it by itself)."""

    environment = {"SAL_USE_VCLPLUGIN": "gtk3"}

    def __init__(self):
        super().__init__(["soffice", "--writer", "--norestore", "--nologo", "--nolockcheck",
                          "-env:UserInstallation=file://" + tempfile.mkdtemp(prefix="sb-lo-")],
                         "notes.txt", loaded=1.5, on_wayland=False)

    def save(self):
        SCREEN.key("ctrl+s")
        time.sleep(1.0)
        SCREEN.key("Return")

    def shown(self, path=None):
        # Its text files begin with a byte order mark.
        return super().shown(path).removeprefix("\ufeff")



class LineDialog(Application):
    """kdialog asking for one line (Qt's line edit); what it prints when confirmed is the truth,
    so it is read once, at the end."""

    multiline = False

    def __init__(self):
        super().__init__("kdialog")
        self.answer = None

    def prepare(self, text, line, selected, start, end):
        self.start(["kdialog", "--title", "Line", "--inputbox", "Name?", text.rstrip("\n")],
                   stdout=subprocess.PIPE)
        wait_for_window("Line")
        self.activate()
        select_with_keys(line, start, end)

    def prepare_password(self):
        self.start(["kdialog", "--title", "Line", "--password", "Secret?"],
                   stdout=subprocess.PIPE)
        wait_for_window("Line")
        self.activate()
        SCREEN.type("hunter2")
        return True

    def activate(self):
        SCREEN.activate(name="Line")

    def saved(self):
        if self.answer is None:
            self.activate()
            SCREEN.key("Return")
            out, _ = self.proc.communicate(timeout=10)
            self.answer = out.decode().removesuffix("\n") if out else ""
        return self.answer

    def shown(self):
        return self.saved()


class BrowserPage(Application):
    """A browser showing tests/pages/control.html: one control of the given kind, with the text
    and the selection set by the page; the page's title, set by its own script, is the truth."""

    PAGE = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "pages",
                        "control.html")

    def __init__(self, program, window_class, kind):
        super().__init__(program)
        self.window_class, self.kind = window_class, kind
        self.multiline = kind in ("textarea", "editable")

    def command(self, url):
        raise NotImplementedError

    def open(self, kind, text, start, end, hold_keyboard=True):
        wanted = {"kind": kind, "value": text, "start": start, "end": end}
        url = "file://%s#%s" % (self.PAGE, urllib.parse.quote(json.dumps(wanted)))
        self.start(self.command(url), hold_keyboard=hold_keyboard)
        self.wait_until_accessible(30)
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and self.page().get("text") != text:
            time.sleep(0.2)
        self.activate()
        # Until the page itself says its control has the focus and the selection.
        ready = {"text": text, "start": start, "end": end, "focused": True}
        while time.monotonic() < deadline and self.page() != ready:
            time.sleep(0.1)
        time.sleep(1.0)  # the accessibility tree follows the page

    def prepare(self, text, line, selected, start=None, end=None):
        if not self.multiline:
            text = text.rstrip("\n")
        lines = text.split("\n")
        before = "\n".join(lines[:line]) + ("\n" if line else "")
        at = len((before + lines[line][:lines[line].index(selected)]).encode("utf-16-le")) // 2
        self.open(self.kind, text, at, at + len(selected.encode("utf-16-le")) // 2)

    def prepare_password(self):
        self.open("password", "hunter2", 0, 7)
        return True

    def activate(self):
        SCREEN.activate(window_class=self.window_class)

    def page(self):
        """What the page's script last put in its title."""
        for name in SCREEN.titles(self.window_class):
            try:
                return json.loads(name.rsplit(" - ", 1)[0].rsplit(" — ", 1)[0])
            except (ValueError, TypeError):
                continue
        return {}

    def shown(self):
        return self.page().get("text")

    def shows(self, text, also=None):
        """Whether the control holds `text`, however long, and the page says all of `also` (for
        example the selection) in the same reading."""
        told = self.page()
        if also and any(told.get(k) != v for k, v in also.items()):
            return False
        units = text.encode("utf-16-le")
        if len(units) // 2 <= 1000:
            return told.get("text") == text
        digest = 0x811c9dc5
        for i in range(0, len(units), 2):
            digest = ((digest ^ int.from_bytes(units[i:i + 2], "little")) * 0x01000193) & 0xFFFFFFFF
        return told.get("length") == len(units) // 2 and told.get("hash") == digest


class ChromiumPage(BrowserPage):
    def __init__(self, kind):
        super().__init__("chromium", "chromium", kind)
        if BROWSERS_ON_XWAYLAND:
            # GTK inside an X11 Chromium on X11 too, as a user's session leaves it (the private
            # session asks GTK for Wayland): else Chromium has no input method.
            self.environment = {"GDK_BACKEND": "x11"}

    def command(self, url):
        # No accessibility flag: the bridge asks Chromium for its tree as an assistive tool does.
        # The network flags keep it from reaching out.
        return ["chromium", "--no-sandbox", "--disable-gpu", "--no-first-run",
                "--disable-background-networking", "--disable-component-update",
                "--disable-sync", "--user-data-dir=" + self.folder, url] + (
                    ["--ozone-platform=" + ("x11" if BROWSERS_ON_XWAYLAND else "wayland")]
                    if os.environ.get("WAYLAND_DISPLAY") else [])


class FirefoxPage(BrowserPage):
    def __init__(self, kind):
        super().__init__("firefox-esr", "firefox", kind)
        if BROWSERS_ON_XWAYLAND:
            self.environment = {"GDK_BACKEND": "x11", "MOZ_ENABLE_WAYLAND": "0"}

    def command(self, url):
        with open(os.path.join(self.folder, "user.js"), "w") as f:
            # A profile of its own, quiet: no first-run pages, no updates, no network.
            for pref in ('"browser.shell.checkDefaultBrowser", false',
                         '"browser.startup.homepage_override.mstone", "ignore"',
                         '"datareporting.policy.dataSubmissionEnabled", false',
                         '"app.update.enabled", false', '"network.proxy.type", 0',
                         '"browser.aboutwelcome.enabled", false'):
                f.write("user_pref(%s);\n" % pref)
        return ["firefox-esr", "--no-remote", "--profile", self.folder, url]
