#!/usr/bin/env python3
"""Starts a private headless desktop: Xvfb, a window manager (openbox, as users run one), a D-Bus
session bus and the accessibility bus with accessibility enabled; runs a command inside it; then
stops it all.

With --wayland the desktop is a Wayland session instead: sway on its headless backend, with
XWayland for X11 clients and a keyboard of its own on the seat (without one, no window gets the
keyboard focus). sway does not run as root: run by root, it runs as an unprivileged user
("sb-desktop", created if missing), and the command, still root, is let into its XWayland.

With --kde the desktop is KDE's compositor on Wayland instead: KWin on its virtual backend, with
XWayland. It offers clients no virtual keyboard; the tests give a window the focus through KWin's
own scripting interface on the session bus, as a user's click would. Desktop files grant KWin's
fake input to the tests' keyboard and, as the package's does for the installed binary, to the
built ones (SB_KWIN_GRANTS: another build's, or "none").

With --gnome it is GNOME Shell on Wayland, as GNOME starts it: nested in an Xvfb window (a
headless shell leaves its seat without a keyboard, so no window would ever take the focus), with
XWayland and IBus (the shell starts both), a private system bus, and settings in the session's
own folder. A small shell extension (tools/gnome-test-extension) leaves the overview, gives each
new window the focus and lets the tests give it to a process's window over the session bus. The
project's own extension runs too, as the build made it for the tests (SB_SHELL_EXTENSION: another
build's, or "none").

With --ibus the input method daemon runs as GNOME runs it (ibus-daemon, with XIM for X11 clients,
and GTK_IM_MODULE, QT_IM_MODULE and XMODIFIERS set for the command and what it starts), its
address in the session's own folder.

With --fcitx fcitx 5 runs instead, with the US layout and pinyin (off until switched on), and
the same variables set for it; SB_FCITX tells the command.

Usage: desktop_session.py [--wayland | --kde | --gnome] [--ibus | --fcitx] [--] COMMAND [ARGS...]
The command sees DISPLAY and DBUS_SESSION_BUS_ADDRESS of the new desktop (and WAYLAND_DISPLAY,
SWAYSOCK on sway); its exit status is ours.
"""
import glob
import os
import pwd
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time


SWAY_USER = "sb-desktop"
# The project's GNOME Shell extension (src/desktop/linux/wayland/gnome/shell-extension).
SHELL_EXTENSION = "selection-bridge@localhost"


class Session:
    def __init__(self):
        self.processes = []
        self.logs = []
        self.env = dict(os.environ)
        self.runtime = tempfile.mkdtemp(prefix="sb-desktop-")
        os.chmod(self.runtime, 0o700)

    def start(self, wayland=False, kde=False, gnome=False, ibus=False, fcitx=False):
        env = self.env
        for name in ("WAYLAND_DISPLAY", "AT_SPI_BUS_ADDRESS", "SWAYSOCK", "XDG_SESSION_TYPE",
                     "DBUS_SYSTEM_BUS_ADDRESS", "XAUTHORITY", "SB_GNOME_SEAT_DISPLAY",
                     "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "GDK_BACKEND",
                     "QT_QPA_PLATFORM", "GTK_IM_MODULE", "QT_IM_MODULE", "XMODIFIERS",
                     "IBUS_ADDRESS", "IBUS_ADDRESS_FILE", "SB_FCITX", "SB_KWIN_KEYS"):
            env.pop(name, None)
        env.pop("XDG_CURRENT_DESKTOP", None)
        env["XDG_RUNTIME_DIR"] = self.runtime
        env["NO_AT_BRIDGE"] = "0"
        env["GTK_A11Y"] = "atspi"
        # The desktop tests run only where this is set: never on the session of the developer
        # who runs them.
        env["SB_PRIVATE_DESKTOP"] = "1"
        if kde:
            # KWin registers itself on the session bus as it starts.
            self.start_session_bus()
            self.start_kwin()
        elif gnome:
            self.start_gnome_shell()
        else:
            if wayland:
                self.start_sway()
            else:
                self.start_x()
            self.start_session_bus()
        if not gnome:
            self.start_accessibility_bus()
        if ibus:
            self.start_ibus()
        elif fcitx:
            self.start_fcitx()
        return env

    def start_ibus(self):
        env = self.env
        env["IBUS_ADDRESS_FILE"] = os.path.join(self.runtime, "ibus-address")
        daemon = subprocess.Popen(["ibus-daemon", "--xim", "--panel", "disable"], env=env,
                                  stdout=self.log("ibus-daemon"), stderr=subprocess.STDOUT)
        self.processes.append(daemon)
        def answers():
            done = subprocess.run(["ibus", "address"], env=env, capture_output=True, text=True)
            return done.returncode == 0 and done.stdout.startswith("unix:")
        wait_until(answers, "ibus-daemon did not start", 20, daemon, interval=0.05)
        env.update(GTK_IM_MODULE="ibus", QT_IM_MODULE="ibus", XMODIFIERS="@im=ibus")

    def start_fcitx(self):
        env = self.env
        # The session's configuration folder is fcitx 5's and everyone's, as in a user's home:
        # fcitx 5 also stands in for IBus there, writing IBus's address file under it for
        # IBus's clients to find.
        self.private_folders()
        # A profile of its own: the US layout first, pinyin second, as a Chinese user sets it
        # up; the input method starts off (keys pass on) until something switches it on.
        config = env["XDG_CONFIG_HOME"]
        os.makedirs(os.path.join(config, "fcitx5"), exist_ok=True)
        with open(os.path.join(config, "fcitx5", "profile"), "w") as f:
            f.write("[Groups/0]\nName=Default\nDefault Layout=us\nDefaultIM=pinyin\n\n"
                    "[Groups/0/Items/0]\nName=keyboard-us\nLayout=\n\n"
                    "[Groups/0/Items/1]\nName=pinyin\nLayout=\n\n"
                    "[GroupOrder]\n0=Default\n")
        daemon = subprocess.Popen(["fcitx5", "--replace"], env=env, stdout=self.log("fcitx5"),
                                  stderr=subprocess.STDOUT)
        self.processes.append(daemon)
        # Whether its name has an owner, not a call to it: a call before it owns the name has
        # the bus start a second fcitx 5 from its service file, with the bus's own settings,
        # which then stands in for IBus from the home of whoever runs the tests.
        wait_until(lambda: self.has_name("org.fcitx.Fcitx5"), "fcitx5 did not start", 20, daemon,
                   interval=0.05)
        env.update(GTK_IM_MODULE="fcitx", QT_IM_MODULE="fcitx", XMODIFIERS="@im=fcitx",
                   SB_FCITX="1")

    def start_x(self, window_manager=True):
        env = self.env
        # Xvfb picks a free display and writes its number on the given descriptor.
        read_fd, write_fd = os.pipe()
        # -noreset: the accessibility bus's address stays on the root window when the last client
        # leaves, as Qt applications need to find it.
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x800x24",
                                 "-nolisten", "tcp", "-noreset"], pass_fds=(write_fd,),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.append(xvfb)
        os.close(write_fd)
        display = b""
        with os.fdopen(read_fd, "rb") as f:
            display = f.readline().strip()
        if not display:
            raise RuntimeError("Xvfb did not start")
        env["DISPLAY"] = ":" + display.decode()
        if window_manager:
            self.start_window_manager()

    def start_sway(self):
        env = self.env
        sway_env = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "WLR_BACKENDS": "headless",
                    "WLR_LIBINPUT_NO_DEVICES": "1", "WLR_RENDERER": "pixman"}
        as_user = []
        if os.geteuid() == 0:
            try:
                pwd.getpwnam(SWAY_USER)
            except KeyError:
                subprocess.run(["useradd", "--system", "--no-create-home", "--shell",
                                "/usr/sbin/nologin", SWAY_USER], check=True)
            as_user = ["runuser", "-u", SWAY_USER, "--"]
            # Its runtime folder is its own; the command reaches the sockets in it as root.
            self.sway_runtime = tempfile.mkdtemp(prefix="sb-sway-")
            shutil.chown(self.sway_runtime, user=SWAY_USER)
        else:
            self.sway_runtime = self.runtime
        os.chmod(self.sway_runtime, 0o700)
        sway_env["XDG_RUNTIME_DIR"] = self.sway_runtime
        config = os.path.join(self.sway_runtime, "sway.conf")
        display_file = os.path.join(self.sway_runtime, "display")
        with open(config, "w") as f:
            # XWayland from the start (not on first use), so that it stays while clients come
            # and go; the command is let in before it is told the display.
            f.write("xwayland force\n"
                    "output HEADLESS-1 resolution 1280x800\n"
                    "exec sh -c 'xhost +si:localuser:%s >/dev/null && echo $DISPLAY > %s.new "
                    "&& mv %s.new %s'\n"
                    % (pwd.getpwuid(os.geteuid()).pw_name, display_file, display_file,
                       display_file))
        if as_user:
            shutil.chown(config, user=SWAY_USER)
        sway = subprocess.Popen(as_user + ["env", "-i"] + ["%s=%s" % kv for kv in sway_env.items()]
                                + ["sway", "-c", config], stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        self.processes.append(sway)
        env["DISPLAY"] = display_told(display_file, "sway did not start", 20, sway)
        env["WAYLAND_DISPLAY"] = os.path.join(self.sway_runtime, "wayland-1")
        env["SWAYSOCK"] = glob.glob(os.path.join(self.sway_runtime, "sway-ipc.*.sock"))[0]
        env["XDG_SESSION_TYPE"] = "wayland"
        env["GDK_BACKEND"] = "wayland"
        env["QT_QPA_PLATFORM"] = "wayland"
        # The user's keyboard: a virtual one that stays, typing nothing.
        keyboard = subprocess.Popen(["wtype", "-s", "86400000", ""], env=env,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.append(keyboard)
        wait_until(lambda: "keyboard" in subprocess.run(["swaymsg", "-t", "get_seats"], env=env,
                                                        capture_output=True, text=True).stdout,
                   "the seat has no keyboard", 20, sway)

    def start_kwin(self):
        env = self.env
        self.private_folders()
        # KWin lets a program use its fake input (the tests' keyboard) only where a desktop file
        # names it; this one names the place the tests put theirs (tests/kwin_keys.cpp).
        env["SB_KWIN_KEYS"] = os.path.join(self.runtime, "bin", "kwin_keys")
        applications = os.path.join(env["XDG_DATA_HOME"], "applications")
        os.makedirs(applications)
        with open(os.path.join(applications, "selection-bridge-test-keys.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=selection-bridge test keys\n"
                    "NoDisplay=true\nExec=%s\n"
                    "X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n" % env["SB_KWIN_KEYS"])
        # And the built binaries, as the package's desktop file names the installed one
        # (SB_KWIN_GRANTS: another build's, or "none" for a KWin that grants them nothing).
        grants = os.environ.get("SB_KWIN_GRANTS") or os.path.join(
            os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "build", "gcc",
            "kwin-grants")
        if grants != "none" and os.path.isdir(grants):
            for entry in os.listdir(grants):
                shutil.copy(os.path.join(grants, entry), applications)
        # Debian's binary carries a file capability that some sandboxes refuse to run; a plain
        # copy under the same name runs the same everywhere.
        kwin = os.path.join(self.runtime, "bin", "kwin_wayland")
        os.makedirs(os.path.dirname(kwin))
        shutil.copy(shutil.which("kwin_wayland"), kwin)
        display_file = os.path.join(self.runtime, "display")
        # KWin starts the given program once XWayland is up, with DISPLAY set: it says which.
        tell = os.path.join(self.runtime, "bin", "tell-display")
        with open(tell, "w") as f:
            f.write("#!/bin/sh\necho $DISPLAY > %s.new && mv %s.new %s\n"
                    % (display_file, display_file, display_file))
        os.chmod(tell, 0o755)
        compositor = subprocess.Popen(
            [kwin, "--virtual", "--xwayland", "--socket", "wayland-kde", "--width", "1280",
             "--height", "800", tell], env=env, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        self.processes.append(compositor)
        env["DISPLAY"] = display_told(display_file, "kwin_wayland did not start", 30, compositor)
        env["WAYLAND_DISPLAY"] = "wayland-kde"
        env["XDG_SESSION_TYPE"] = "wayland"
        env["XDG_CURRENT_DESKTOP"] = "KDE"
        env["GDK_BACKEND"] = "wayland"
        env["QT_QPA_PLATFORM"] = "wayland"

    def private_folders(self):
        # Settings, desktop files and caches in the session's folder: nothing of the user's
        # changes.
        for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"):
            self.env[name] = os.path.join(self.runtime, name.lower())
            os.makedirs(self.env[name], exist_ok=True)

    def start_gnome_shell(self):
        env = self.env
        self.start_x(window_manager=False)
        self.private_folders()
        extensions = os.path.join(env["XDG_DATA_HOME"], "gnome-shell", "extensions")
        extension = "selection-bridge-tests@localhost"
        shutil.copytree(os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                     "gnome-test-extension"),
                        os.path.join(extensions, extension))
        enabled = [extension]
        # The project's own extension, as the build made it for the tests (it answers the built
        # binaries too), installed as a user installs it; SB_SHELL_EXTENSION names another
        # build's, or "none" for a shell without it.
        built = os.environ.get("SB_SHELL_EXTENSION") or os.path.join(
            os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "build", "gcc",
            "shell-extension", "tests", SHELL_EXTENSION)
        if built != "none" and os.path.isdir(built):
            shutil.copytree(built, os.path.join(extensions, SHELL_EXTENSION))
            enabled.append(SHELL_EXTENSION)
        # The shell's JavaScript needs a system bus; the services it asks there are simply
        # missing.
        system = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
        self.processes.append(system)
        env["DBUS_SYSTEM_BUS_ADDRESS"] = system.stdout.readline().decode().strip()
        self.start_session_bus()
        # Before the shell, which registers on it as it starts.
        self.start_accessibility_bus()
        for schema, key, value in (
                ("org.gnome.shell", "disable-user-extensions", "false"),
                ("org.gnome.shell", "enabled-extensions", repr(enabled)),
                ("org.gnome.desktop.interface", "toolkit-accessibility", "true")):
            subprocess.run(["gsettings", "set", schema, key, value], env=env, check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=20)
        log_path = os.path.join(self.runtime, "gnome-shell.log")
        # Where logind's seats are visible the shell asks logind for one, and ends without it:
        # in a mount namespace of its own, an empty /run/systemd makes it use its own stand-in.
        shell = ["gnome-shell", "--nested", "--wayland", "--wayland-display", "wayland-gnome"]
        if os.geteuid() == 0 and os.path.isdir("/run/systemd/seats"):
            shell = ["unshare", "-m", "sh", "-c",
                     'mount -t tmpfs none /run/systemd && exec "$@"', "gnome-shell"] + shell
        with open(log_path, "w") as log:
            compositor = subprocess.Popen(shell, env=env, stdout=log, stderr=log)
        self.processes.append(compositor)
        socket = os.path.join(self.runtime, "wayland-gnome")
        display = None
        shell_names = ["org.selectionbridge.TestShell"]
        if SHELL_EXTENSION in enabled:
            shell_names.append("org.selectionbridge.Shell")

        def started():
            nonlocal display
            if display is None and os.path.exists(socket):
                with open(log_path, errors="replace") as log:
                    found = re.search(r"Using public X11 display (:\d+)", log.read())
                display = found.group(1) if found else None
            return display is not None and all(self.has_name(name) for name in shell_names)
        wait_until(started, "gnome-shell did not start", 60, compositor, interval=0.05)
        # The shell's seat takes its keyboard from the X server it runs in: the tests' keys go
        # there, as a user's would.
        env["SB_GNOME_SEAT_DISPLAY"] = env["DISPLAY"]
        env["DISPLAY"] = display
        # X11 clients need the cookie the shell made for its XWayland.
        cookies = glob.glob(os.path.join(self.runtime, ".mutter-Xwaylandauth.*"))
        if cookies:
            env["XAUTHORITY"] = cookies[0]
        env["WAYLAND_DISPLAY"] = "wayland-gnome"
        env["XDG_SESSION_TYPE"] = "wayland"
        env["XDG_CURRENT_DESKTOP"] = "GNOME"
        env["GDK_BACKEND"] = "wayland"
        env["QT_QPA_PLATFORM"] = "wayland"
        # The shell runs IBus for its clients, as in a user's session.
        env.update(GTK_IM_MODULE="ibus", QT_IM_MODULE="ibus", XMODIFIERS="@im=ibus")

    def has_name(self, name):
        done = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                               "--object-path", "/org/freedesktop/DBus", "--method",
                               "org.freedesktop.DBus.NameHasOwner", name],
                              env=self.env, capture_output=True, text=True)
        return "true" in done.stdout

    def start_session_bus(self):
        env = self.env
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
        self.processes.append(bus)
        env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().decode().strip()

    def start_accessibility_bus(self):
        env = self.env

        launcher = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
        self.processes.append(launcher)
        self.gdbus("call", "--wait", "org.a11y.Bus", "--timeout", "10")
        self.gdbus("call", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus", "--method",
                   "org.freedesktop.DBus.Properties.Set", "org.a11y.Status", "IsEnabled", "<true>")
        address = self.gdbus("call", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus",
                             "--method", "org.a11y.Bus.GetAddress")
        a11y = address.strip().strip("(),").strip("'")
        # The registry is started on demand by the accessibility bus; ask for it now.
        subprocess.run(["gdbus", "call", "--address", a11y, "--dest", "org.a11y.atspi.Registry",
                        "--object-path", "/org/a11y/atspi/accessible/root", "--method",
                        "org.freedesktop.DBus.Peer.Ping"], env=env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=20)

    def start_window_manager(self):
        wm = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, env=self.env)
        self.processes.append(wm)
        wait_until(lambda: "window id" in subprocess.run(
            ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env, capture_output=True,
            text=True).stdout, "the window manager did not start", 10, wm)

    def gdbus(self, *args):
        if args[:2] == ("call", "--wait"):
            wait_until(lambda: self.has_name(args[2]), "%s did not appear" % args[2], 10,
                       interval=0.01)
            return ""
        done = subprocess.run(["gdbus", args[0], "--session"] + list(args[1:]), env=self.env,
                              capture_output=True, text=True, timeout=20, check=True)
        return done.stdout

    def log(self, name):
        """A file in the session's folder for what a daemon prints: told when the command
        fails, since a daemon gone wrong explains many a failed test."""
        path = os.path.join(self.runtime, name + ".log")
        output = open(path, "wb")
        self.logs.append((name, path, output))
        return output

    def tell_logs(self, lines=40):
        for name, path, _ in self.logs:
            process = next((p for p in self.processes if p.args[0] == name), None)
            state = "running" if process and process.poll() is None else "ended (%s)" % (
                process.poll() if process else "?")
            with open(path, errors="replace") as f:
                tail = f.read().splitlines()[-lines:]
            print("desktop: %s %s; the last of what it printed:" % (name, state),
                  file=sys.stderr)
            for line in tail:
                print("  " + line, file=sys.stderr)
        sys.stderr.flush()

    def stop(self):
        for proc in reversed(self.processes):
            if proc.poll() is None:
                proc.send_signal(signal.SIGTERM)
        for proc in reversed(self.processes):
            try:
                proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                proc.kill()
        for _, _, output in self.logs:
            output.close()
        shutil.rmtree(self.runtime, ignore_errors=True)
        if getattr(self, "sway_runtime", self.runtime) != self.runtime:
            shutil.rmtree(self.sway_runtime, ignore_errors=True)


def wait_until(ready, what, seconds, process=None, interval=0.02):
    """Until `ready()` holds; RuntimeError(`what`) where `seconds` pass first or `process` ends."""
    deadline = time.monotonic() + seconds
    while not ready():
        if time.monotonic() > deadline or (process is not None and process.poll() is not None):
            raise RuntimeError(what)
        time.sleep(interval)


def display_told(path, what, seconds, process):
    """The X display a compositor's start-up command wrote to `path`, once it has."""
    wait_until(lambda: os.path.exists(path), what, seconds, process)
    with open(path) as f:
        return f.read().strip()


def main():
    command = sys.argv[1:]
    options = set()
    while command and command[0] in ("--wayland", "--kde", "--gnome", "--ibus", "--fcitx"):
        options.add(command.pop(0))
    if command and command[0] == "--":
        command = command[1:]
    session = Session()
    try:
        started = time.monotonic()
        env = session.start(wayland="--wayland" in options, kde="--kde" in options,
                            gnome="--gnome" in options, ibus="--ibus" in options,
                            fcitx="--fcitx" in options)
        print("desktop: %s ready in %.2f s" % (env["DISPLAY"], time.monotonic() - started),
              file=sys.stderr, flush=True)
        status = subprocess.call(command, env=env)
        if status != 0:
            session.tell_logs()
        return status
    finally:
        session.stop()


if __name__ == "__main__":
    sys.exit(main())
