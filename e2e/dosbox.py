"""Runs DOS programs in Debian's DOSBox 0.74 (the contract is runner.py's).

The C: folder is the host folder itself, mounted. Where a test needs real
input, DOSBox runs on a private Xvfb and xdotool sends keys and mouse events
to its window; otherwise it runs on SDL's dummy video driver.
"""

import json
import os
import shutil
import signal
import subprocess
import time

from runner import CONF_MACHINE, CONF_QUIET, Run, RunFailed
from xserver import Xvfb

CONF = """\
[sdl]
autolock={autolock}
usescancodes=true
[render]
aspect=false
""" + CONF_MACHINE + """\
captures={captures}
[cpu]
core=normal
cycles=fixed 20000
""" + CONF_QUIET + """\
serial3=disabled
serial4=disabled
[speaker]
tandy=off
disney=false
"""   # the [serial] section of CONF_QUIET goes on; a section named again adds to it


class DosBox(Run):
    """One DOSBox run over a fresh C: folder (see runner.Run).

    x11 (or input): run on a private Xvfb (or on `display`) so input can be sent.
    autolock: DOSBox captures the mouse on the first click (relative motion,
    all three buttons); without it the middle button toggles the capture.
    """

    name = "dosbox"

    def __init__(self, dos_dir, programs, bound=30.0, x11=False, display=None, keep=False,
                 autolock=False, input=False):
        super().__init__(dos_dir, programs, bound=bound, keep=keep, input=input)
        self.x11 = x11 or input or display is not None
        self.autolock = autolock
        self.display = display
        self.xvfb = None
        self.proc = None
        self.log = None
        self.window = None
        self.size = None
        self.captures = os.path.join(self.root, "captures")
        os.mkdir(self.captures)

    # ---- setting up ----

    def _closing_lines(self):
        return ["EXIT"]

    def start(self):
        if not shutil.which("dosbox"):
            raise RunFailed("dosbox is not installed (Debian package dosbox)")
        self.deadline = time.monotonic() + self.bound
        env = dict(os.environ)
        env["SDL_AUDIODRIVER"] = "dummy"
        if self.x11:
            if self.display is None:
                self.xvfb = Xvfb(log=os.path.join(self.root, "xvfb.log"))
                self.display = self.xvfb.display
            env["DISPLAY"] = self.display
            # Only X11: when SDL 1.2 cannot reach the display it would
            # otherwise fall back to a text-terminal driver and run on with no
            # window at all.
            env["SDL_VIDEODRIVER"] = "x11"
        else:
            env["SDL_VIDEODRIVER"] = "dummy"
        conf = os.path.join(self.root, "dosbox.conf")
        with open(conf, "w") as f:
            f.write(CONF.format(captures=self.captures, autolock="true" if self.autolock else "false"))
        self.log = open(os.path.join(self.root, "dosbox.log"), "w")
        self.command = ["dosbox", "-conf", conf, "-c", f"mount c \"{self.c}\"", "-c", "c:", "-c", "RUN.BAT"]
        self.proc = subprocess.Popen(
            self.command,
            cwd=self.root, env=env, stdout=self.log, stderr=subprocess.STDOUT,
            stdin=subprocess.DEVNULL, start_new_session=True)
        self.env = env
        if self.x11:
            self._find_window()
        return self

    def _find_window(self):
        """Polls (bounded) for DOSBox's window."""
        while self.left() > 0:
            if self.proc.poll() is not None:
                self.fail("DOSBox ended before it opened its window")
            r = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "dosbox"],
                               env=self.env, capture_output=True, text=True, timeout=max(self.left(), 1))
            if r.returncode == 0 and r.stdout.split():
                self.window = r.stdout.split()[0]
                self._xdo("windowfocus", "--sync", self.window)
                return
            time.sleep(0.02)
        self.fail("DOSBox opened no window")

    # ---- files: C: is the host folder ----

    def _size(self, name):
        try:
            return os.path.getsize(self.path(name))
        except FileNotFoundError:
            return None

    def _read(self, name):
        try:
            with open(self.path(name), "rb") as f:
                return f.read()
        except FileNotFoundError:
            return None

    def send(self, name, content=b"go"):
        """Written beside C: and renamed into place, so DOS never sees it half written."""
        tmp = os.path.join(self.root, name + ".tmp")
        with open(tmp, "wb") as f:
            f.write(content)
        os.replace(tmp, self.path(name))

    def _alive(self):
        return self.proc.poll() is None

    def _end(self):
        try:
            self.proc.wait(timeout=max(self.left(), 0.1))
        except subprocess.TimeoutExpired:
            self.fail("DOSBox did not exit after RUN.BAT ended")

    # ---- input (x11 runs only) ----

    def _xdo(self, *args, timeout=None):
        if not shutil.which("xdotool"):
            self.fail("xdotool is not installed (Debian package xdotool)")
        t = max(min(self.left(), timeout or self.left()), 0.1)
        try:
            r = subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True, timeout=t)
        except subprocess.TimeoutExpired:
            self.fail("xdotool " + " ".join(args) + " did not finish")
        if r.returncode != 0:
            self.fail("xdotool " + " ".join(args) + " failed: " + r.stderr.strip())
        return r.stdout

    def find_window(self):
        if self.window is None:
            self.fail("DOSBox has no window (not an X run)")
        return self.window

    def window_size(self):
        out = self._xdo("getwindowgeometry", "--shell", self.find_window())
        values = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return int(values["WIDTH"]), int(values["HEIGHT"])

    def key(self, *keys):
        """Key presses by xdotool name ("Pause", "k", "Return", "ctrl+c")."""
        w = self.find_window()
        self._xdo("windowfocus", "--sync", w)
        self._xdo("key", "--delay", "60", *keys)

    def mouse_to(self, fx, fy):
        """The pointer to (fx, fy) of the window, each 0 to 1. Returns where
        the mouse driver must put it, before the ranges clamp it: (x lowest,
        x highest, y lowest, y highest). In 80x25 text mode DOSBox's driver
        spreads 720 driver pixels over the window width and 200 over its
        height, give or take a pixel or two of rounding."""
        if self.size is None:
            self.size = self.window_size()
        w, h = self.size
        px, py = round(fx * (w - 1)), round(fy * (h - 1))
        self.mouse_move(px, py)
        x, y = int(px / (w - 1) * 720), int(py / (h - 1) * 200)
        return max(x - 2, 0), x + 2, max(y - 2, 0), y + 2

    def mouse_move(self, x, y):
        self._xdo("mousemove", "--sync", "--window", self.find_window(), str(x), str(y))

    def mouse_button(self, button, down):
        """button: 1 left, 2 middle, 3 right (X numbering)."""
        self.find_window()
        self._xdo("mousedown" if down else "mouseup", str(button))

    # ---- ending ----

    def stop(self):
        if self.proc is not None and self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGKILL)
            self.proc.wait()
        if self.xvfb is not None:
            self.xvfb.stop()
            self.xvfb = None
        if self.log is not None:
            self.log.close()
            self.log = None

    def capture(self):
        """A DOSBox screenshot (PNG) through its capture hotkey, Ctrl-F5, or None.
        Only for a run that has already failed: the Ctrl reaches DOS too."""
        if not self.x11 or self.proc is None or self.proc.poll() is not None or self.window is None:
            return None
        try:
            subprocess.run(["xdotool", "key", "--window", self.window, "ctrl+F5"], env=self.env,
                           capture_output=True, timeout=3)
        except subprocess.TimeoutExpired:
            return None
        end = time.monotonic() + 3
        last = 0
        while time.monotonic() < end:
            pngs = sorted(p for p in os.listdir(self.captures) if p.endswith(".png"))
            if pngs:
                png = os.path.join(self.captures, pngs[-1])
                size = os.path.getsize(png)
                if size > 0 and size == last:
                    return png
                last = size
            time.sleep(0.05)
        return None

    def demo_frames(self, seconds, path):
        """Screen captures (Ctrl-F5) one after another for `seconds`, each
        reduced to what DEMO's tear check needs (demoshot.capture_summary),
        one JSON line a frame in `path`; returns how many. DOSBox writes a
        capture from the frame it renders next, whole."""
        from demoshot import capture_summary
        w = self.find_window()
        before = set(os.listdir(self.captures))
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            self._xdo("key", "--window", w, "--delay", "20", "--repeat", "5", "ctrl+F5")
        # the last capture is complete once it is there a second time at the same size
        sizes = None
        while self.left() > 0:
            new = sorted(set(os.listdir(self.captures)) - before)
            now = [os.path.getsize(os.path.join(self.captures, n)) for n in new]
            if now == sizes:
                break
            sizes = now
            time.sleep(0.3)
        with open(path, "w") as out:
            for name in new:
                with open(os.path.join(self.captures, name), "rb") as f:
                    out.write(json.dumps(capture_summary(f.read())) + "\n")
        return len(new)

    def _more_diagnosis(self):
        lines = []
        if self.xvfb is not None:
            lines.append(f"Xvfb on {self.display}: " + ("running" if self.xvfb.proc.poll() is None
                                                        else f"ended with {self.xvfb.proc.returncode}"))
        png = self.capture()
        if png:
            lines.append(f"DOSBox screen capture: {png}")
        lines += self.log_tail(os.path.join(self.root, "xvfb.log"), "Xvfb output (last lines):", 6)
        lines += self.log_tail(os.path.join(self.root, "dosbox.log"), "dosbox output (last lines):")
        return lines
