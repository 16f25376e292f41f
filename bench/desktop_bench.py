#!/usr/bin/env python3
"""selection-bridge against the GTK test application on a real (headless) desktop: capture
latency, insert until confirmed, and memory over a long life while the application emits events;
and typing into the text area of the browsers that are installed, next to xdotool.

Usage: desktop_bench.py BUILD_DIR   (inside tools/desktop_session.py)
       desktop_bench.py BUILD_DIR --committed   (inside desktop_session.py --ibus): only the
       texts committed whole into the browsers' controls through IBus
       desktop_bench.py BUILD_DIR --typed-into-browsers: only the typing into the browsers
       desktop_bench.py BUILD_DIR --capture-and-insert: only the capture, and a short insert
       through the control's editable text (on GNOME Shell with and without the project's
       extension: what asking it costs)
"""
import ctypes
import json
import os
import statistics
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
APP = os.path.join(HERE, "..", "tests", "desktop", "selection_test_app.py")
sys.path.insert(0, os.path.join(HERE, "..", "tests"))


class App:
    def __init__(self, *args):
        self.proc = subprocess.Popen(["/usr/bin/python3", APP] + list(args), stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True)
        assert self.proc.stdout.readline().strip() == "READY"

    def command(self, **cmd):
        self.proc.stdin.write(json.dumps(cmd) + "\n")
        self.proc.stdin.flush()
        return json.loads(self.proc.stdout.readline())

    def close(self):
        self.proc.stdin.close()
        self.proc.wait()


class Bridge:
    def __init__(self, binary):
        self.proc = subprocess.Popen([binary], stdin=subprocess.PIPE, stdout=subprocess.PIPE)

    def send(self, **request):
        self.proc.stdin.write(json.dumps(request).encode() + b"\n")
        self.proc.stdin.flush()
        return json.loads(self.proc.stdout.readline())

    def rss_kb(self):
        with open("/proc/%d/status" % self.proc.pid) as f:
            return int(next(l for l in f if l.startswith("VmRSS:")).split()[1])

    def close(self):
        self.proc.stdin.close()
        self.proc.wait()


def capture_latency(binary, label, *app_args):
    app = App(*app_args)
    bridge = Bridge(binary)
    app.command(cmd="show", kind="single", value="Hello world", start=6, end=11)
    times = []
    for _ in range(100):
        started = time.perf_counter()
        response = bridge.send(id="c", op="capture")
        times.append(time.perf_counter() - started)
        assert response["ok"], response
    bridge.close()
    app.close()
    times.sort()
    print("capture, %s: median %.1f ms, 95th percentile %.1f ms"
          % (label, statistics.median(times) * 1e3, times[94] * 1e3))


class KeymapNotifications:
    """Counts the keymap-change notifications that every X client receives (and reloads its
    keymap for), as a bystander client sees them."""

    def __init__(self):
        x11 = ctypes.CDLL("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XPending.argtypes = [ctypes.c_void_p]
        x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
        x11.XkbSelectEvents.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_ulong,
                                        ctypes.c_ulong]
        self.x11, self.display = x11, x11.XOpenDisplay(None)
        ints = [ctypes.c_int() for _ in range(5)]
        ints[3].value, ints[4].value = 1, 0
        x11.XkbQueryExtension(ctypes.c_void_p(self.display), *[ctypes.byref(i) for i in ints])
        self.xkb_event = ints[1].value
        x11.XkbSelectEvents(self.display, 0x100, 2, 2)  # XkbMapNotify
        self.count, self.running = 0, True
        self.thread = threading.Thread(target=self.listen, daemon=True)
        self.thread.start()

    def listen(self):
        event = ctypes.create_string_buffer(192)
        while self.running:
            while self.x11.XPending(self.display):
                self.x11.XNextEvent(self.display, event)
                kind = ctypes.c_int.from_buffer(event).value
                # XkbAnyEvent: type, serial, send_event, display, time, xkb_type
                xkb_type = ctypes.c_int.from_buffer(event, 40).value
                if kind == self.xkb_event and xkb_type == 1:  # XkbMapNotify
                    self.count += 1
            time.sleep(0.001)

    def take(self):
        time.sleep(0.05)
        count, self.count = self.count, 0
        return count


def text_of_units(units):
    text = ""
    for c in "Zürich 東京 Ōsaka & more. " * 3000:
        if len((text + c).encode("utf-16-le")) > 2 * units:
            break
        text += c
    return text.ljust(units - (len(text.encode("utf-16-le")) // 2 - len(text)), ".")


def insert_until_confirmed(binary):
    app = App()
    bridge = Bridge(binary)
    notifications = KeymapNotifications()
    for kind, delivery in (("multi", "through the control"), ("typedmulti", "typed")):
        for units in (20, 2000, 30000):
            text = text_of_units(units)
            runs = []
            for _ in range(1 if units == 30000 and kind == "typedmulti" else 3):
                app.command(cmd="show", kind=kind, value="", start=0, end=0)
                token = bridge.send(id="c", op="capture")["target"]["token"]
                notifications.take()
                started = time.perf_counter()
                response = bridge.send(id="i", op="insert", token=token, text=text)
                answered = time.perf_counter() - started
                while app.command(cmd="texts")[kind] != text:
                    time.sleep(0.005)
                runs.append((time.perf_counter() - started, answered, response,
                             notifications.take()))
            runs.sort(key=lambda r: r[0])
            arrived, answered, response, changes = runs[len(runs) // 2]
            verdict = "inserted" if response.get("inserted") else "inputSent"
            print("insert of %5d units, %s: in the control after %.3f s; answered %s after "
                  "%.3f s; %d keymap notifications"
                  % (units, delivery, arrived, verdict, answered, changes))
    notifications.running = False
    bridge.close()
    app.close()


def typed_per_character(binary, label, text, against_xdotool=True):
    """The typed delivery per character, next to xdotool type --delay 0 into the same control
    (xdotool types CJK characters into GTK a few in two minutes, so it is left out there)."""
    app = App()
    bridge = Bridge(binary)
    figures = {}
    for who in ("selection-bridge", "xdotool") if against_xdotool else ("selection-bridge",):
        times = []
        for _ in range(3):
            app.command(cmd="show", kind="typedmulti", value="", start=0, end=0)
            token = bridge.send(id="c", op="capture")["target"]["token"]
            started = time.perf_counter()
            if who == "xdotool":
                subprocess.run(["xdotool", "type", "--delay", "0", text], check=True)
            else:
                assert bridge.send(id="i", op="insert", token=token, text=text)["ok"]
            while app.command(cmd="texts")["typedmulti"] != text:
                time.sleep(0.002)
            times.append(time.perf_counter() - started)
        figures[who] = statistics.median(times) / len(text)
    bridge.close()
    app.close()
    if not against_xdotool:
        print("typed, %d %s: %.3f ms a character" % (len(text), label,
                                                      figures["selection-bridge"] * 1e3))
        return
    print("typed, %d %s: %.3f ms a character; xdotool type --delay 0: %.3f ms; "
          "ratio %.2f" % (len(text), label, figures["selection-bridge"] * 1e3,
                          figures["xdotool"] * 1e3,
                          figures["selection-bridge"] / figures["xdotool"]))


def typed_into_browsers(binary, text):
    """Typing into a browser's text area, next to xdotool type --delay 0 into the same control in
    the same run (on KWin, where the browsers are native clients: the tests' own kwin_keys, which
    types through KWin's fake input as the bridge does there); each time from the whole text
    selected (never the text about to be typed), until the page's own script shows the text."""
    from support.applications import ChromiumPage, FirefoxPage
    from support.screens import SCREEN
    on_kwin = getattr(SCREEN, "types_with_the_layout", False)
    other = "kwin_keys" if on_kwin else "xdotool"
    for page in (FirefoxPage("textarea"), ChromiumPage("textarea")):
        if not page.available():
            continue
        # Every run replaces the other of the two texts.
        rotated = text[1:] + text[:1]
        shown = rotated
        page.open("textarea", shown, 0, len(shown))
        bridge = Bridge(binary)
        times = {"selection-bridge": [], other: []}
        for _ in range(3):
            for who in times:
                typed = text if shown == rotated else rotated
                SCREEN.key("ctrl+a")
                selected = {"start": 0, "end": len(shown), "focused": True}
                deadline = time.monotonic() + 60
                while not page.shows(shown, selected):
                    assert time.monotonic() < deadline, "the page never showed the text selected"
                    time.sleep(0.02)
                # After xdotool's burst of keys Chromium's accessible text stays behind for
                # seconds (2.3 to 2.7 s after 2000 keys).
                while True:
                    target = bridge.send(id="c", op="capture")["target"]
                    if target["selectedText"] == shown:
                        break
                    assert time.monotonic() < deadline, "the capture never caught up"
                    time.sleep(0.1)
                started = time.perf_counter()
                if who == "xdotool":
                    subprocess.run(["xdotool", "type", "--delay", "0", typed], check=True)
                elif who == "kwin_keys":
                    SCREEN.type(typed)
                else:
                    # Typing goes on after the confirmation window ("inputSent").
                    answer = bridge.send(id="i", op="insert", token=target["token"], text=typed)
                    assert answer["ok"], answer
                while not page.shows(typed) and time.perf_counter() - started < 120:
                    time.sleep(0.005)
                # Under an input method xdotool's keys can get lost in Firefox, and kwin_keys's
                # in Chromium: the comparison ends there.
                if not page.shows(typed):
                    assert who != "selection-bridge", "the bridge's text did not arrive exactly"
                    print("%s: %s's text did not arrive exactly" % (page.program, who))
                    times[who] = None
                    break
                times[who].append(time.perf_counter() - started)
                shown = typed
            if times[other] is None:
                times[other] = []
                break
        bridge.close()
        page.close()
        if not times[other]:
            if times["selection-bridge"]:
                print("typed into %s (a text area), %d ASCII characters: %.3f ms a character"
                      % (page.program, len(text),
                         statistics.median(times["selection-bridge"]) / len(text) * 1e3))
            continue
        ours, theirs = (statistics.median(times[who]) / len(text) for who in times)
        print("typed into %s (a text area, %d characters there), %d ASCII characters: %.3f ms "
              "a character; %s: %.3f ms; ratio %.2f"
              % (page.program, len(text), len(text), ours * 1e3,
                 "kwin_keys type" if on_kwin else "xdotool type --delay 0", theirs * 1e3,
                 ours / theirs))


def committed_into_browsers(binary):
    """Under IBus: 20, 2000 and 30000 units into each kind of browser control, committed whole,
    until the answer and until the page's own script shows the text."""
    from support.applications import ChromiumPage, FirefoxPage
    for make in (FirefoxPage, ChromiumPage):
        for kind in ("input", "textarea", "editable"):
            for units in (20, 2000, 30000):
                page = make(kind)
                if not page.available():
                    page.close()
                    break
                text = text_of_units(units)
                page.open(kind, "hello world", 6, 11)
                bridge = Bridge(binary)
                target = bridge.send(id="c", op="capture")["target"]
                assert target["selectedText"] == "world", target
                started = time.perf_counter()
                answer = bridge.send(id="i", op="insert", token=target["token"], text=text)
                answered = time.perf_counter() - started
                while not page.shows("hello " + text) and time.perf_counter() - started < 60:
                    time.sleep(0.002)
                shown = time.perf_counter() - started
                exact = page.shows("hello " + text)
                bridge.close()
                page.close()
                print("committed into %s (%s), %5d units: answered %s after %.3f s; the page "
                      "showed it %s after %.3f s"
                      % (page.program, kind, units,
                         "inserted" if answer.get("inserted") else json.dumps(answer),
                         answered, "exactly" if exact else "NOT", shown))


def capture_and_insert(binary):
    """The capture, and 20 units inserted through the control's editable text until the answer:
    the questions every insert asks of the desktop, and no more."""
    capture_latency(binary, "the GTK test application")
    app = App()
    bridge = Bridge(binary)
    times = []
    for _ in range(50):
        app.command(cmd="show", kind="single", value="Hello world", start=6, end=11)
        token = bridge.send(id="c", op="capture")["target"]["token"]
        started = time.perf_counter()
        response = bridge.send(id="i", op="insert", token=token, text="there, Zürich")
        times.append(time.perf_counter() - started)
        assert response.get("inserted"), response
    bridge.close()
    app.close()
    times.sort()
    print("insert of 13 units through the control: median %.1f ms, 95th percentile %.1f ms"
          % (statistics.median(times) * 1e3, times[47] * 1e3))


def long_life(binary):
    app = App("--churn")
    bridge = Bridge(binary)
    app.command(cmd="show", kind="single", value="Hello world", start=6, end=11)
    figures = {}
    started = time.perf_counter()
    for i in range(1, 5001):
        assert bridge.send(id="c", op="capture")["ok"]
        bridge.send(id="r", op="release")
        if i in (500, 5000):
            figures[i] = bridge.rss_kb()
    elapsed = time.perf_counter() - started
    bridge.close()
    app.close()
    print("5000 captures while the application changes a label every 5 ms (%.1f s): RSS %.1f MB "
          "after 500, %.1f MB after 5000" % (elapsed, figures[500] / 1024, figures[5000] / 1024))


def main():
    binary = os.path.join(sys.argv[1], "selection-bridge")
    if "--committed" in sys.argv[2:]:
        committed_into_browsers(binary)
        return
    ascii_text = ("The quick brown fox jumps over the lazy dog. " * 50)[:2000]
    if "--capture-and-insert" in sys.argv[2:]:
        capture_and_insert(binary)
        return
    if "--typed-into-browsers" in sys.argv[2:]:
        typed_into_browsers(binary, ascii_text)
        return
    capture_latency(binary, "test application (4 text controls)")
    capture_latency(binary, "1000 extra widgets", "--widgets", "1000")
    insert_until_confirmed(binary)
    typed_per_character(binary, "ASCII characters", ascii_text)
    # 500 different characters, none with a key of its own: a keymap change for every batch.
    typed_per_character(binary, "CJK characters",
                        "".join(chr(0x4E00 + (i * 7) % 500) for i in range(2000)),
                        against_xdotool=False)
    long_life(binary)
    typed_into_browsers(binary, ascii_text)


if __name__ == "__main__":
    main()
