"""The session's screen as the tests drive it, as a user would: keys, windows and the clipboard,
through the X server's or the compositor's own tools, never through the process under test.
`SCREEN` is the one for the session the tests run in."""
import ast
import atexit
import json
import os
import re
import shutil
import subprocess
import tempfile
import time

from support.keyboard import Keyboard


class XScreen:
    """The X11 desktop as the tests drive it: xdotool for keys and windows, xclip for the
    clipboard."""

    # Typing reaches every client: XTEST.
    types_into_native_clients = True

    def hold_a_keyboard(self):
        pass

    def focus_process(self, pid):
        subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(pid),
                        "windowactivate", "--sync"], check=True, capture_output=True, timeout=30)

    def key(self, combo):
        Keyboard.xdotool("key", combo)

    def type(self, text):
        Keyboard.xdotool("type", text)

    def titles(self, window_class=None):
        query = ["--class", window_class] if window_class else ["--name", ""]
        out = subprocess.run(["xdotool", "search", "--onlyvisible"] + query + ["getwindowname"],
                             capture_output=True, text=True).stdout
        return out.splitlines()

    def has_window(self, name):
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name],
                               capture_output=True, text=True)
        return found.returncode == 0 and bool(found.stdout.strip())

    def activate(self, name=None, window_class=None):
        # Waits a while for the window, then answers False: a title can go while it is looked
        # for (an editor's title follows the document it shows).
        query = ["--class", window_class] if window_class else ["--name", name]
        deadline = time.monotonic() + 10
        while True:
            try:
                if subprocess.run(["xdotool", "search", "--onlyvisible"] + query +
                                  ["windowactivate", "--sync"], capture_output=True,
                                  timeout=10).returncode == 0:
                    return True
            except subprocess.TimeoutExpired:
                pass
            if time.monotonic() > deadline:
                return False
            time.sleep(0.2)

    def clipboard(self):
        got = subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True,
                             timeout=10)
        return got.stdout.decode(errors="replace") if got.returncode == 0 else None


class SwayScreen:
    """A Wayland session under sway: keys from a virtual keyboard of wtype's, windows from sway's
    layout tree, the clipboard through wl-paste."""

    holder = None
    # sway offers a virtual keyboard to its clients.
    types_into_native_clients = True

    def focus_process(self, pid):
        subprocess.run(["swaymsg", "-q", "[pid=%d] focus" % pid], check=True)

    def hold_a_keyboard(self):
        """Leaves the seat a keyboard of its own: one taken off the seat (wtype's, at its end, or
        the bridge's, when it ends) leaves none, and an application started then gets no keymap
        (Chromium shows no window). Where a user is, their own keyboard is that."""
        previous = SwayScreen.holder
        if previous is None:
            atexit.register(lambda: SwayScreen.holder.kill())
        SwayScreen.holder = subprocess.Popen(["wtype", "-k", "Shift_L", "-s", "86400000"])
        time.sleep(0.2)
        if previous:
            previous.kill()
            previous.wait()

    def key(self, combo):
        *mods, key = combo.split("+")
        argv = ["wtype"]
        for mod in mods:
            argv += ["-M", mod]
        argv += ["-k", key]
        for mod in reversed(mods):
            argv += ["-m", mod]
        subprocess.run(argv, check=True)

    def type(self, text):
        subprocess.run(["wtype", text], check=True)

    def windows(self):
        tree = json.loads(subprocess.run(["swaymsg", "-r", "-t", "get_tree"], capture_output=True,
                                         text=True, check=True).stdout)
        found = []

        def walk(node):
            if node.get("pid") and node.get("type") in ("con", "floating_con"):
                found.append(node)
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)
        walk(tree)
        return found

    @staticmethod
    def class_of(node):
        return node.get("app_id") or node.get("window_properties", {}).get("class") or ""

    def titles(self, window_class=None):
        return [n.get("name") or "" for n in self.windows()
                if window_class is None or window_class.lower() in self.class_of(n).lower()]

    def has_window(self, name):
        return any(name in title for title in self.titles())

    def activate(self, name=None, window_class=None):
        for node in self.windows():
            if (name and name in (node.get("name") or "")) or (
                    window_class and window_class.lower() in self.class_of(node).lower()):
                return subprocess.run(["swaymsg", "-q", "[con_id=%d] focus" % node["id"]]
                                      ).returncode == 0
        return False

    def clipboard(self):
        got = subprocess.run(["wl-paste", "--no-newline"], capture_output=True, timeout=10)
        return got.stdout.decode(errors="replace") if got.returncode == 0 else None


class KWinScreen:
    """KDE's compositor on Wayland: a window is given the focus through KWin's scripting
    interface on the session bus, as a user's click gives it; keys come through KWin's fake
    input, which the private session lets the tests' own tool use (tests/kwin_keys.cpp), and
    windows' titles from KWin's window search (the one its launcher asks). KWin offers no
    virtual keyboard to other clients; the bridge types through its fake input too, where the
    session's desktop files grant it, with the characters of the user's layout only."""

    types_into_native_clients = False

    @property
    def types_with_the_layout(self):
        """Whether the session grants the built bridge KWin's fake input."""
        return os.path.exists(os.path.join(os.environ.get("XDG_DATA_HOME", ""), "applications",
                                           "selection-bridge-selection-bridge.desktop"))

    def hold_a_keyboard(self):
        pass

    @staticmethod
    def keys(*args):
        tool = os.environ["SB_KWIN_KEYS"]
        if not os.path.exists(tool):
            # The session's desktop file names this path; KWin matches the program by it.
            shutil.copy(os.path.join(os.environ["SB_TEST_TOOLS"], "kwin_keys"), tool)
        subprocess.run([tool] + list(args), check=True, timeout=30)

    def key(self, combo):
        self.keys("key", combo)

    def type(self, text):
        self.keys("type", text)

    @staticmethod
    def run_script(source):
        with tempfile.NamedTemporaryFile("w", suffix=".js") as script:
            script.write(source)
            script.flush()
            name = "sb-test-%d" % time.monotonic_ns()

            def call(path, method, *args):
                return subprocess.run(["gdbus", "call", "--session", "--dest", "org.kde.KWin",
                                       "--object-path", path, "--method", method] + list(args),
                                      check=True, capture_output=True, text=True,
                                      timeout=10).stdout
            number = call("/Scripting", "org.kde.kwin.Scripting.loadScript", script.name, name)
            try:
                call("/" + number.strip().strip("(),"), "org.kde.kwin.Script.run")
            finally:
                call("/Scripting", "org.kde.kwin.Scripting.unloadScript", name)

    def focus_process(self, pid):
        self.run_script("""
const clients = workspace.clientList();
for (let i = 0; i < clients.length; ++i) {
  if (clients[i].pid === %d) workspace.activeClient = clients[i];
}
""" % pid)

    @staticmethod
    def found(term):
        """The titles of the windows KWin's window search finds for `term` (in a title or a
        window class)."""
        out = subprocess.run(["gdbus", "call", "--session", "--dest", "org.kde.KWin",
                              "--object-path", "/WindowsRunner", "--method",
                              "org.kde.krunner1.Match", term], capture_output=True, text=True,
                             timeout=10).stdout
        # gdbus prints a GVariant; its matches are (id, title, icon, type, relevance, {...}).
        titles = {}
        for match in re.finditer(r"\('([^']*)', '((?:[^'\\]|\\.)*)'", out):
            titles[match.group(1)] = ast.literal_eval("'%s'" % match.group(2))
        return list(titles.values())

    def titles(self, window_class=None):
        # The search finds most X11 windows too; XWayland's own list adds those it does not.
        found = self.found(window_class or "")
        return found + [t for t in XScreen().titles(window_class) if t not in found]

    def has_window(self, name):
        return any(name in title for title in self.found(name))

    def activate(self, name=None, window_class=None):
        self.run_script("""
const clients = workspace.clientList();
for (let i = 0; i < clients.length; ++i) {
  const c = clients[i];
  if ((%s && c.caption.indexOf(%s) >= 0) ||
      (%s && c.resourceClass.toString().toLowerCase().indexOf(%s) >= 0)) {
    workspace.activeClient = c;
  }
}
""" % (json.dumps(bool(name)), json.dumps(name or ""), json.dumps(bool(window_class)),
       json.dumps((window_class or "").lower())))
        return True

    def clipboard(self):
        # KWin offers the clipboard to a client without a window (wl-paste), as sway does.
        return SwayScreen.clipboard(self)


class GnomeScreen:
    """GNOME Shell on Wayland (tools/desktop_session.py --gnome): a window is given the focus by
    the tests' shell extension, over the session bus, as a user's click gives it. The shell
    offers its clients no virtual keyboard; the tests' keys come from the keyboard of its seat,
    the X server the nested shell runs in, as a user's own keys would."""

    types_into_native_clients = False

    @property
    def commits_into_native_clients(self):
        """Where the project's extension runs in the shell, it commits texts into native clients'
        focused text inputs."""
        return "true" in subprocess.run(
            ["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
             "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner",
             "org.selectionbridge.Shell"], capture_output=True, text=True, timeout=10).stdout

    def hold_a_keyboard(self):
        pass

    @staticmethod
    def seat_keys(*args):
        subprocess.run(["xdotool"] + list(args), check=True, timeout=30,
                       env=dict(os.environ, DISPLAY=os.environ["SB_GNOME_SEAT_DISPLAY"]))

    def key(self, combo):
        self.seat_keys("key", combo)

    def type(self, text):
        self.seat_keys("type", text)

    def windows(self):
        # gdbus prints the reply as a GVariant tuple, ('[...]',), which reads as Python's.
        return json.loads(ast.literal_eval(self.call("Windows").strip())[0])

    def titles(self, window_class=None):
        return [w["title"] for w in self.windows()
                if window_class is None or window_class.lower() in w["wmClass"].lower()]

    def has_window(self, name):
        return any(name in title for title in self.titles())

    def activate(self, name=None, window_class=None):
        return "true" in self.call("ActivateWindow", name or "", window_class or "")

    def clipboard(self):
        # The shell hands the clipboard on to XWayland's clients, xclip among them; wl-paste
        # would need a window of its own, and take the focus.
        return XScreen().clipboard()

    @staticmethod
    def call(method, *args):
        return subprocess.run(["gdbus", "call", "--session", "--dest",
                               "org.selectionbridge.TestShell", "--object-path",
                               "/org/selectionbridge/TestShell", "--method",
                               "org.selectionbridge.TestShell." + method] + list(args),
                              check=True, capture_output=True, text=True, timeout=10).stdout

    def focus_process(self, pid):
        """Until the shell says the window has the focus: a window that was just mapped (the
        first X11 client starts XWayland) may take it after an earlier request."""
        deadline = time.monotonic() + 10
        while True:
            if "true" not in self.call("FocusProcess", str(pid)):
                raise RuntimeError("no window of process %d" % pid)
            for _ in range(10):
                if self.call("FocusedProcess").strip("()\n,") == str(pid):
                    return
                time.sleep(0.05)
            if time.monotonic() > deadline:
                raise RuntimeError("the window of process %d does not take the focus" % pid)

    def show_overview(self, shown):
        """The shell's overview takes the keyboard, as when the user presses the Super key."""
        self.call("ShowOverview", "true" if shown else "false")


def _screen():
    if os.environ.get("SWAYSOCK"):
        return SwayScreen()
    if os.environ.get("WAYLAND_DISPLAY"):
        desktop = os.environ.get("XDG_CURRENT_DESKTOP")
        if desktop == "KDE":
            return KWinScreen()
        if desktop == "GNOME":
            return GnomeScreen()
    return XScreen()


SCREEN = _screen()


def select_with_keys(line, start, end):
    """Selects caret positions start..end of a line (user-perceived characters, as the arrow
    keys move), with the keyboard, as a user does."""
    SCREEN.key("ctrl+Home")
    for _ in range(line):
        SCREEN.key("Down")
    SCREEN.key("Home")
    for _ in range(start):
        SCREEN.key("Right")
    for _ in range(end - start):
        SCREEN.key("shift+Right")
    time.sleep(0.2)


def wait_for_window(*names, seconds=30):
    """Until a window's title holds one of `names`; the one it holds."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        for name in names:
            if SCREEN.has_window(name):
                return name
        time.sleep(0.2)
    raise TimeoutError("no window named %s" % " or ".join(map(repr, names)))
