#!/usr/bin/env python3
"""An example parent of selection-bridge: captures the selection of the focused text control,
turns it into something else, and writes that back in its place. Python's standard library only.

    example_parent.py [--bridge PATH] [--text TEXT]

Without --text the selection is replaced by itself in upper case. It prints what happened and
exits with 0 when the text was inserted, 1 when it was sent but not seen (part of it may be
there), and 2 when nothing was written.

It shows what every parent must do (docs/protocol.md): one request line, one answer line, in
order; a timeout on every answer; answer lines of any length; a capture used up by one insert;
the focus back on the target before the insert (this parent has no window, so the focus never
leaves it); and the process ended by closing its input.
"""
import argparse
import itertools
import json
import os
import select
import subprocess
import sys
import time

CAPTURE_TIMEOUT = 15.0


def insert_timeout(text):
    """3 s, and 25 ms for each UTF-16 unit: enough for the slowest typed insert."""
    return 3.0 + 0.025 * (len(text.encode("utf-16-le")) // 2)


class Bridge:
    """selection-bridge over pipes. Requests are answered one at a time, in order."""

    def __init__(self, path="selection-bridge"):
        self.proc = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL)
        self.ids = itertools.count(1)
        self.pending = b""

    def request(self, timeout, **fields):
        fields["id"] = str(next(self.ids))
        self.proc.stdin.write(json.dumps(fields, ensure_ascii=False).encode() + b"\n")
        self.proc.stdin.flush()
        answer = json.loads(self._line(timeout))
        assert answer["id"] == fields["id"], "answers come in the order of the requests"
        return answer

    def _line(self, timeout):
        # Read the pipe itself: a capture's line can be far longer than a buffered reader's
        # limit (asyncio's is 64 KiB), and a timeout must hold while it arrives.
        deadline = time.monotonic() + timeout
        while b"\n" not in self.pending:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.proc.stdout], [], [], left)[0]:
                raise TimeoutError("selection-bridge did not answer in %.1f s" % timeout)
            chunk = os.read(self.proc.stdout.fileno(), 65536)
            if not chunk:
                raise EOFError("selection-bridge ended")
            self.pending += chunk
        line, _, self.pending = self.pending.partition(b"\n")
        return line

    def close(self):
        """Closing its input ends it: it answers what it has read, then exits with status 0."""
        self.proc.stdin.close()
        try:
            return self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.terminate()  # stops any typing, gives the keymap back
            return self.proc.wait()


WHAT_TO_DO = {
    "permission_required": "Accessibility is off. It has just been asked for: applications "
                           "started before must be restarted (see docs/setup.md).",
    "unavailable": "Nothing focused that can be read: put the cursor in a text field.",
    "unsafe_input": "That control is a password field, or cannot take this text.",
    "target_changed": "The focus or the selection moved since the capture: select again.",
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bridge", default="selection-bridge")
    parser.add_argument("--text", help="what replaces the selection (default: it, upper-cased)")
    args = parser.parse_args()

    bridge = Bridge(args.bridge)
    try:
        if not bridge.request(CAPTURE_TIMEOUT, op="permissions")["accessibility"]:
            print("Accessibility is off; the capture will ask for it.")
        captured = bridge.request(CAPTURE_TIMEOUT, op="capture")
        if not captured["ok"]:
            print("capture: %s. %s" % (captured["error"], WHAT_TO_DO[captured["error"]]))
            return 2
        target = captured["target"]
        print("captured %d characters in %s" % (len(target["selectedText"]), target["appName"]))
        text = args.text if args.text is not None else target["selectedText"].upper()
        if not text.strip():
            # A blank text is refused, and would use the capture up all the same.
            print("nothing to insert")
            bridge.request(CAPTURE_TIMEOUT, op="release")
            return 2
        answer = bridge.request(insert_timeout(text), op="insert", token=target["token"],
                                text=text)
        if not answer["ok"]:
            print("insert: %s. %s" % (answer["error"], WHAT_TO_DO[answer["error"]]))
            return 2
        if answer["inserted"]:
            print("inserted")
            return 0
        # Sent, but not seen: part of it may be in the control. Sending it again could write
        # it twice; the user is asked to look instead.
        print("sent, but not seen in the control: check it")
        return 1
    finally:
        bridge.close()


if __name__ == "__main__":
    sys.exit(main())
