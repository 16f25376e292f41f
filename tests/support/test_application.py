"""The GTK test application (tests/desktop/selection_test_app.py), driven over its standard
input: it shows controls of each kind, and says what they hold."""
import json
import os
import subprocess

from support.bridge import read_line

APP = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "desktop",
                   "selection_test_app.py")


class App:
    def __init__(self, name, env=None):
        self.proc = subprocess.Popen(["/usr/bin/python3", APP, "--app-name", name],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                     bufsize=1, env=env)
        assert read_line(self.proc.stdout).strip() == "READY"

    def command(self, **cmd):
        self.proc.stdin.write(json.dumps(cmd) + "\n")
        self.proc.stdin.flush()
        return json.loads(read_line(self.proc.stdout))

    def show(self, kind, value, start, end):
        return self.command(cmd="show", kind=kind, value=value, start=start, end=end)

    def texts(self):
        return self.command(cmd="texts")

    def close(self):
        self.proc.stdin.close()
        self.proc.stdout.close()
        self.proc.wait(timeout=10)
