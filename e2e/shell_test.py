#!/usr/bin/env python3
"""The DOS prompt of `./run.sh --shell` (run_shell.py): what its DOSBox
configuration sets up, what it says without a display, and, run headless
with commands after the set-up, that KORVE is resident and the user's
folder is C:\\USER.

    shell_test.py BUILD_DOS_DIR
"""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SHELL = os.path.join(HERE, "run_shell.py")
DOS_DIR = None


def shell(*args, env=None):
    return subprocess.run([sys.executable, SHELL, DOS_DIR, *args], capture_output=True, text=True,
                          env=env, timeout=150)


class Shell(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="korve-user-")

    def tearDown(self):
        self.folder.cleanup()

    def test_config_installs_korve_and_mounts_the_folder(self):
        r = shell("--folder", self.folder.name, "--print-config")
        self.assertEqual(r.returncode, 0, r.stderr)
        autoexec = r.stdout.split("[autoexec]\n", 1)[1].splitlines()
        self.assertTrue(autoexec[0].startswith('mount c "'), autoexec)
        self.assertEqual(autoexec[1:5], ["c:", "SET PATH=C:\\;Z:\\", "KORVE", "cd \\USER"])
        self.assertFalse(any(line.split()[0].upper() == "KORVEMON" for line in autoexec if line.split()),
                         "the monitor is not started")
        self.assertFalse(any(line.upper() == "EXIT" for line in autoexec), "the prompt stays")
        listing = r.stdout.splitlines()[-1].split(": ")[-1].split()
        for name in ("KORVE.COM", "KORVEMON.COM", "EXAMPLE.COM", "DEMO.COM", "USER"):
            self.assertIn(name, listing)

    def test_without_a_display_it_says_so(self):
        env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
        r = shell("--folder", self.folder.name, env=env)
        self.assertEqual(r.returncode, 2)
        self.assertIn("needs a display", r.stderr)

    def test_headless_run_finds_korve_from_the_users_folder(self):
        r = shell("--folder", self.folder.name, "--then", "EXAMPLE > EX.TXT")
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        with open(os.path.join(self.folder.name, "EX.TXT"), "rb") as f:
            text = f.read().decode("latin1")
        self.assertTrue(text.startswith("EXAMPLE: KORVE is resident."), text)
        self.assertIn(" Hz, as KORVE sets it", text)


if __name__ == "__main__":
    DOS_DIR = sys.argv.pop(1)
    unittest.main()
