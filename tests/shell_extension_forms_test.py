#!/usr/bin/env python3
"""The GNOME Shell extension's two forms, as the build wrote them, read by gjs: the form for GNOME
Shell 45 and later cannot run here (Debian 12 has 43), but gjs parses a module whole before it
resolves its imports, so an import the shell alone provides is the first thing it stops at; and a
syntax error, which the check must not miss, stops it sooner.

Usage: shell_extension_forms_test.py BUILD_DIR
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

BUILD = None


def gjs_stops_at(script, module):
    """What gjs says first, reading `script`: a SyntaxError, or an ImportError of the shell's."""
    args = ["gjs", "-m", script] if module else ["gjs", script]
    done = subprocess.run(args, capture_output=True, text=True, timeout=60)
    return done.returncode, done.stderr


class Forms(unittest.TestCase):
    def setUp(self):
        if not shutil.which("gjs"):
            self.skipTest("gjs is not installed")

    def check(self, form, module, shell_import):
        script = os.path.join(BUILD, "shell-extension", form, "extension.js")
        code, said = gjs_stops_at(script, module)
        self.assertNotEqual(code, 0)
        self.assertNotIn("SyntaxError", said)
        self.assertIn(shell_import, said)
        # The same with a syntax error put in: the check sees it.
        with open(script) as f:
            broken = f.read().replace("function commit(pid, text) {", "function commit(pid, {")
        with tempfile.NamedTemporaryFile("w", suffix=".js", delete=False) as f:
            f.write(broken)
        try:
            self.assertIn("SyntaxError", gjs_stops_at(f.name, module)[1])
        finally:
            os.unlink(f.name)

    def test_the_form_for_gnome_45_and_later_parses(self):
        self.check("module", True, "resource:///org/gnome/shell/ui/main.js")

    def test_the_form_for_gnome_43_and_44_parses(self):
        self.check("classic", False, "No JS module 'ui' found")


if __name__ == "__main__":
    BUILD = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=1)
