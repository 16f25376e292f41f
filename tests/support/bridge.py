"""The process under test over pipes, and reading a child's answer without ever hanging."""
import faulthandler
import json
import os
import select
import subprocess
import sys


def binary_argument():
    """The path of the binary under test, taken off the command line. The tests' own tools
    built with it (tests/kwin_keys.cpp) are found beside it."""
    binary = os.path.abspath(sys.argv.pop(1))
    os.environ["SB_TEST_TOOLS"] = os.path.dirname(binary)
    return binary


def read_line(stream, seconds=20):
    """One line from a child, or a failure after `seconds`: a test never hangs."""
    ready, _, _ = select.select([stream], [], [], seconds)
    if not ready:
        raise TimeoutError("no answer within %d s" % seconds)
    return stream.readline()


def fail_rather_than_hang(minutes=20):
    """Ends a whole suite that has run `minutes` (the longest takes about 8), printing where each
    of its threads stood: a wait that no bound covers (an application that stopped answering
    its accessibility calls, say) then fails the run with its place instead of holding CI."""
    faulthandler.dump_traceback_later(minutes * 60, exit=True)


class Bridge:
    """The built selection-bridge over pipes, as a parent application runs it."""

    def __init__(self, binary, env=None):
        self.proc = subprocess.Popen([binary], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, env=env)

    def send(self, **request):
        self.proc.stdin.write(json.dumps(request, ensure_ascii=False).encode() + b"\n")
        self.proc.stdin.flush()
        return json.loads(read_line(self.proc.stdout))

    def close(self):
        self.proc.stdin.close()
        code = self.proc.wait(timeout=10)
        err = self.proc.stderr.read()
        self.proc.stdout.close()
        self.proc.stderr.close()
        return code, err
