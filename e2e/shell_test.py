#!/usr/bin/env python3
"""The DOS prompt of `./run.sh --shell [DIR]` (run.sh, run_shell.py): what
its DOSBox configuration sets up, what it says without a display, and, run
headless with commands after the set-up, that KORVE is resident and the
user's folder is C:\\USER. Then `./run.sh --shell` itself, as a user runs it,
on a private X server (Xvfb) in place of a desktop: DIR relative, absolute
and left out; at the prompt the user's own batch file in C:\\USER runs the
programs on C: by the PATH, and Ctrl-F5's screenshot lands in DIR. And
`./run.sh` with an option it does not know.

    shell_test.py BUILD_DOS_DIR
"""

import glob
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
SHELL = os.path.join(HERE, "run_shell.py")
RUN_SH = os.path.join(REPO, "run.sh")
DOS_DIR = None

sys.path.insert(0, HERE)

from runner import RunFailed  # noqa: E402
from screendump import render_screen  # noqa: E402
from xserver import Xvfb  # noqa: E402

# The programs the README lists on C: and on the PATH.
ON_C = ["KORVE.COM", "KORVEMON.COM", "EXAMPLE.COM", "DEMO.COM", "KORVECHK.COM"]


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
        for name in ON_C + ["USER"]:
            self.assertIn(name, listing)
        self.assertIn("@ECHO On the PATH: KORVECHK, KORVEMON, EXAMPLE, DEMO. EXIT ends DOSBox.", autoexec)
        self.assertIn("captures=" + os.path.abspath(self.folder.name), r.stdout.splitlines(),
                      "DOSBox's screenshots go into the user's folder")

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


# The user's batch file: what is on C: and on the PATH, run from C:\\USER.
# The first screen dump keeps the lines the prompt started with. It runs
# once: typed again (keys typed before the prompt is up may be lost, so the
# test types it until it starts), it ends at once.
USER_BATCH = """@ECHO OFF
IF EXIST START.DMP GOTO END
SCRDUMP START.DMP
CD > CWD.TXT
DIR C:\\ > CDIR.TXT
SET > ENV.TXT
KORVECHK > CHK.TXT
EXAMPLE > EX.TXT
KORVE
IF ERRORLEVEL 1 ECHO resident> AGAIN.TXT
DEMO /T 1
IF NOT ERRORLEVEL 1 ECHO ran> DEMO.TXT
KORVEMON /T 1
SCRDUMP MON.DMP
ECHO done> DONE.TXT
:END
"""
USER_FILES = ["T.BAT", "SCRDUMP.COM", "START.DMP", "CWD.TXT", "CDIR.TXT", "ENV.TXT", "CHK.TXT", "EX.TXT",
              "AGAIN.TXT", "DEMO.TXT", "MON.DMP", "DONE.TXT"]


class Prompt:
    """`./run.sh --shell [DIR]` run as a user runs it, in `cwd`, its window on
    a private X server; keys typed with xdotool. Every wait is bounded."""

    def __init__(self, args, cwd, bound=120.0):
        self.deadline = time.monotonic() + bound
        self.log_path = os.path.join(cwd, "run-sh.log")
        self.xvfb = Xvfb()
        self.env = dict(os.environ, DISPLAY=self.xvfb.display, KORVE_BUILD=os.path.dirname(DOS_DIR))
        self.env.pop("SDL_VIDEODRIVER", None)
        with open(self.log_path, "wb") as log:
            self.proc = subprocess.Popen([RUN_SH, "--shell", *args], cwd=cwd, env=self.env, stdin=subprocess.DEVNULL,
                                         stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
        self.window = None

    def left(self):
        return self.deadline - time.monotonic()

    def fail(self, why):
        self.stop()
        with open(self.log_path, errors="replace") as f:
            tail = f.read().splitlines()[-12:]
        raise RunFailed(why + "\nrun.sh's output (last lines):\n  " + "\n  ".join(tail))

    def xdo(self, *args):
        r = subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True,
                           timeout=max(self.left(), 1))
        return r.returncode, r.stdout

    def find_window(self):
        while self.left() > 0:
            if self.proc.poll() is not None:
                self.fail(f"run.sh ended with status {self.proc.returncode} before DOSBox opened its window")
            rc, out = self.xdo("search", "--onlyvisible", "--class", "dosbox")
            if rc == 0 and out.split():
                self.window = out.split()[0]
                return
            time.sleep(0.05)
        self.fail("DOSBox opened no window")

    def type(self, *keys):
        if self.window is None:
            self.find_window()
        self.xdo("windowfocus", "--sync", self.window)
        rc, _ = self.xdo("key", "--delay", "60", *keys)
        return rc == 0

    def until(self, keys, done, what, within=3.0, total=45.0):
        """Types `keys` until done() holds, each try waiting `within` s for
        it (a key that DOSBox takes before its prompt is up is lost), for
        `total` s at most."""
        give_up = min(self.deadline, time.monotonic() + total)
        while time.monotonic() < give_up:
            self.type(*keys)
            until = time.monotonic() + within
            while time.monotonic() < until:
                result = done()
                if result:
                    return result
                if self.proc.poll() is not None:
                    self.fail(f"run.sh ended with status {self.proc.returncode} before {what}")
                time.sleep(0.1)
        self.fail(f"no {what} in time")

    def wait_for_file(self, path, what):
        """A file that DOS has written and closed: there, not empty, and of
        the same size at two looks."""
        last = -1
        while self.left() > 0:
            size = os.path.getsize(path) if os.path.exists(path) else -1
            if size > 0 and size == last:
                return
            last = size
            if self.proc.poll() is not None:
                self.fail(f"run.sh ended with status {self.proc.returncode} before {what}")
            time.sleep(0.1)
        self.fail(f"no {what} ({path}) in time")

    def end(self, keys):
        """Types `keys` (EXIT) until run.sh has ended; its exit status."""
        try:
            while self.left() > 0:
                if self.proc.poll() is None:
                    self.type(*keys)
                try:
                    return self.proc.wait(timeout=min(5.0, max(self.left(), 0.1)))
                except subprocess.TimeoutExpired:
                    continue
            self.fail("DOSBox did not end after EXIT")
        finally:
            self.stop()

    def stop(self):
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGKILL)
            self.proc.wait()
        self.xvfb.stop()


class RunShShell(unittest.TestCase):
    """./run.sh --shell [DIR] through the script itself: its setup and build
    step (nothing to do in a built tree), then DOSBox on the display."""

    def session(self, args, cwd, folder):
        """The prompt with `folder` meant as C:\\USER: the user's batch file
        run there, a screenshot, EXIT. Returns the files it wrote."""
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "T.BAT"), "w", newline="\r\n") as f:
            f.write(USER_BATCH)
        shutil.copy(os.path.join(DOS_DIR, "SCRDUMP.COM"), folder)  # a program of the user's own
        pngs = set(glob.glob(os.path.join(folder, "*.png")))
        prompt = Prompt(args, cwd)
        try:
            prompt.until(["t", "Return"], lambda: os.path.exists(os.path.join(folder, "START.DMP")),
                         "START.DMP from the batch file in C:\\USER")
            prompt.wait_for_file(os.path.join(folder, "DONE.TXT"), "DONE.TXT from the batch file in C:\\USER")
            shot = prompt.until(["ctrl+F5"], lambda: sorted(set(glob.glob(os.path.join(folder, "*.png"))) - pngs),
                                f"screenshot in {folder} after Ctrl-F5", total=15.0)[0]
            prompt.wait_for_file(shot, "the whole screenshot")
            status = prompt.end(["e", "x", "i", "t", "Return"])
        except BaseException:
            prompt.stop()
            raise
        self.assertEqual(status, 0, "./run.sh --shell's status after EXIT")
        with open(shot, "rb") as f:
            self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n", shot)
        files = {}
        for name in USER_FILES:
            path = os.path.join(folder, name)
            if os.path.exists(path):
                with open(path, "rb") as f:
                    files[name] = f.read()
        files["screenshot"] = shot
        return files

    def check_prompt(self, files):
        start = render_screen(files["START.DMP"])
        self.assertIn("KORVE is installed. Your folder is C:\\USER, the current directory.", start, "the start-up lines")
        self.assertIn("On the PATH: KORVECHK, KORVEMON, EXAMPLE, DEMO. EXIT ends DOSBox.", start, "the start-up lines")
        self.assertEqual(files["CWD.TXT"].decode("latin1").strip(), "C:\\USER", "the current directory")
        listing = files["CDIR.TXT"].decode("latin1").split()
        for name in ON_C:
            stem, ext = name.split(".")
            self.assertTrue(any(listing[i] == stem and listing[i + 1] == ext for i in range(len(listing) - 1)),
                            f"{name} on C:\\ ({' '.join(listing)})")
        self.assertIn("PATH=C:\\;Z:\\", files["ENV.TXT"].decode("latin1").splitlines())
        # Each program found by the PATH from C:\\USER, where none of them is.
        self.assertTrue(files["CHK.TXT"].decode("latin1").startswith("KORVE is resident"), files["CHK.TXT"])
        self.assertTrue(files["EX.TXT"].decode("latin1").startswith("EXAMPLE: KORVE is resident."), files["EX.TXT"])
        self.assertEqual(files["AGAIN.TXT"].decode("latin1").strip(), "resident", "KORVE's second start: status 1")
        self.assertEqual(files["DEMO.TXT"].decode("latin1").strip(), "ran", "DEMO /T 1 after it: status 0")
        self.assertTrue(render_screen(files["MON.DMP"])[0].startswith(" KORVE monitor"),
                        "the monitor's screen\n" + "\n".join(render_screen(files["MON.DMP"])))

    def test_dir_relative_to_where_run_sh_is_started(self):
        with tempfile.TemporaryDirectory(prefix="korve-cwd-") as cwd:
            files = self.session(["my dos/user"], cwd, os.path.join(cwd, "my dos", "user"))
            self.check_prompt(files)

    def test_dir_absolute(self):
        with tempfile.TemporaryDirectory(prefix="korve-cwd-") as cwd, \
                tempfile.TemporaryDirectory(prefix="korve-user-") as folder:
            files = self.session([folder], cwd, folder)
            self.check_prompt(files)

    def test_dir_left_out_is_dos_user_in_the_project(self):
        folder = os.path.join(REPO, "dos-user")
        existed = os.path.isdir(folder)
        before = set(os.listdir(folder)) if existed else set()
        self.assertFalse(before & set(USER_FILES), f"{folder} holds files of the user's own of these names")
        try:
            with tempfile.TemporaryDirectory(prefix="korve-cwd-") as cwd:
                files = self.session([], cwd, folder)
            self.check_prompt(files)
        finally:
            if existed:
                for name in set(os.listdir(folder)) - before:
                    os.remove(os.path.join(folder, name))
            else:
                shutil.rmtree(folder, ignore_errors=True)


class RunShOptions(unittest.TestCase):
    def test_an_unknown_option_is_run_sh_s_and_ends_with_its_usage(self):
        r = subprocess.run([RUN_SH, "--bogus"], capture_output=True, text=True, timeout=300,
                           env=dict(os.environ, KORVE_BUILD=os.path.dirname(DOS_DIR)))
        self.assertEqual(r.returncode, 2, r.stdout + r.stderr)
        self.assertTrue(r.stderr.startswith("usage: ./run.sh"), r.stderr)
        self.assertIn("--shell [DIR]", r.stderr)
        self.assertIn("run.sh: error: unrecognized arguments: --bogus", r.stderr)
        self.assertNotIn("run_monitor", r.stderr.splitlines()[-1])


if __name__ == "__main__":
    DOS_DIR = os.path.abspath(sys.argv.pop(1))
    unittest.main()
