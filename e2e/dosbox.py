"""Runs DOS programs in Debian's DOSBox 0.74 and talks to them through files.

Every run gets a fresh C: folder (a temporary directory) holding copies of
the programs it needs and a RUN.BAT that DOSBox starts. DOS programs write
what they find into that folder; the host reads it back. Where a test
needs real input, DOSBox runs on a private Xvfb and xdotool sends keys and
mouse events to its window. The host and the DOS side synchronise through
files: the DOS program writes a READY file, the host acts and writes a GO
file, the DOS program writes its result. Every run has a time bound; a run
that passes it is killed and reported with what its screen last showed.
"""

import os
import random
import select
import shutil
import signal
import subprocess
import tempfile
import time

CONF = """\
[sdl]
autolock={autolock}
usescancodes=true
[render]
aspect=false
[dosbox]
machine=svga_s3
memsize=16
captures={captures}
[cpu]
core=normal
cycles=fixed 20000
[mixer]
nosound=true
[sblaster]
sbtype=none
[gus]
gus=false
[speaker]
pcspeaker=false
tandy=off
disney=false
[midi]
mpu401=none
[serial]
serial1=disabled
serial2=disabled
serial3=disabled
serial4=disabled
"""

SCREEN_BYTES = 4000
DUMP_BYTES = SCREEN_BYTES + 2


class RunFailed(Exception):
    """A DOSBox run did not get where the test needed it to go."""


def find_dos_dir(given=None):
    """The folder holding KORVE.COM and the clients: given, or build/dos."""
    if given:
        return os.path.abspath(given)
    here = os.path.dirname(os.path.abspath(__file__))
    return os.path.join(os.path.dirname(here), "build", "dos")


def render_screen(dump):
    """A SCRDUMP file as 25 text lines, trailing blanks cut."""
    chars = dump[0:SCREEN_BYTES:2]
    rows = []
    for r in range(25):
        row = chars[r * 80:(r + 1) * 80].decode("cp437", errors="replace")
        rows.append(row.rstrip())
    return rows


def errorlevel_lines(result_file, tag):
    """Batch lines that store the exit status of the program just run, 0 to
    255, in result_file: IF ERRORLEVEL n is true for n and above, so the
    chain tests from 255 down."""
    lines = []
    for n in range(255, 0, -1):
        lines.append(f"IF ERRORLEVEL {n} GOTO {tag}{n}")
    lines.append(f"PUT {result_file} 0")
    lines.append(f"GOTO {tag}END")
    for n in range(255, 0, -1):
        lines.append(f":{tag}{n}")
        lines.append(f"PUT {result_file} {n}")
        lines.append(f"GOTO {tag}END")
    lines.append(f":{tag}END")
    return lines


class Xvfb:
    """A private X server on a display number of its own.

    The number is drawn at random from a wide range rather than taken as the
    lowest free one: a server that another test is just shutting down can
    still remove the socket of a new server that took its old number."""

    def __init__(self, bound=10.0, log=None):
        self.log = log
        if not shutil.which("Xvfb"):
            raise RunFailed("Xvfb is not installed (Debian package xvfb)")
        rng = random.SystemRandom()
        for _attempt in range(5):
            number = rng.randrange(100, 30000)
            if os.path.exists(f"/tmp/.X{number}-lock") or os.path.exists(f"/tmp/.X11-unix/X{number}"):
                continue
            if self._start(number, bound):
                self.display = f":{number}"
                return
        raise RunFailed("could not start Xvfb on a free display")

    def _start(self, number, bound):
        rfd, wfd = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", f":{number}", "-displayfd", str(wfd), "-screen", "0", "1024x768x24",
             "-nolisten", "tcp"],
            pass_fds=(wfd,), stdout=subprocess.DEVNULL,
            stderr=open(self.log, "ab") if self.log else subprocess.DEVNULL,
            start_new_session=True)
        os.close(wfd)
        reply = b""
        deadline = time.monotonic() + bound
        try:
            while not reply.endswith(b"\n"):
                left = deadline - time.monotonic()
                ready, _, _ = select.select([rfd], [], [], max(left, 0))
                if not ready:
                    self.stop()
                    raise RunFailed("Xvfb did not report its display within %.0f s" % bound)
                chunk = os.read(rfd, 16)
                if not chunk:
                    self.stop()
                    return False
                reply += chunk
        finally:
            os.close(rfd)
        return True

    def stop(self):
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGTERM)
            try:
                self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait()


class DosBox:
    """One DOSBox run over a fresh C: folder.

    dos_dir: where the .COM files are; programs: the names to copy into C:.
    bound: seconds of host time that the whole run may take.
    x11: run on a private Xvfb (or on `display`) so input can be sent.
    autolock: DOSBox captures the mouse on the first click (relative motion,
    all three buttons); without it the middle button toggles the capture.
    """

    def __init__(self, dos_dir, programs, bound=30.0, x11=False, display=None, keep=False,
                 autolock=False):
        self.dos_dir = dos_dir
        self.bound = bound
        self.x11 = x11 or display is not None
        self.autolock = autolock
        self.display = display
        self.keep = keep or bool(os.environ.get("KORVE_E2E_KEEP"))
        self.xvfb = None
        self.proc = None
        self.window = None
        self.deadline = None
        self.root = tempfile.mkdtemp(prefix="korve-e2e-")
        self.c = os.path.join(self.root, "c")
        self.captures = os.path.join(self.root, "captures")
        os.mkdir(self.c)
        os.mkdir(self.captures)
        for name in programs:
            src = os.path.join(dos_dir, name)
            if not os.path.exists(src):
                raise RunFailed(f"{src} is missing: build it first")
            shutil.copy(src, os.path.join(self.c, name))
        self.lines = []

    # ---- setting up ----

    def batch(self, lines):
        """RUN.BAT: the lines given, after @ECHO OFF; DOSBox ends after them."""
        self.lines = ["@ECHO OFF"] + list(lines) + ["PUT DONE.TXT ok", "EXIT"]
        with open(os.path.join(self.c, "RUN.BAT"), "w", newline="\r\n") as f:
            f.write("\n".join(self.lines) + "\n")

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
            env.pop("SDL_VIDEODRIVER", None)
        else:
            env["SDL_VIDEODRIVER"] = "dummy"
        conf = os.path.join(self.root, "dosbox.conf")
        with open(conf, "w") as f:
            f.write(CONF.format(captures=self.captures, autolock="true" if self.autolock else "false"))
        self.env = env
        self.conf = conf
        for attempt in (1, 2):
            self._launch()
            if not self.x11 or self._window_or_exit():
                return self
            # DOSBox ended before it had a window. Now and then SDL cannot open
            # a display that Xvfb has just announced; that is the emulator not
            # starting, not anything under test, so it gets one more start.
            with open(os.path.join(self.root, "dosbox.log"), errors="replace") as f:
                x_error = "Couldn't open X11 display" in f.read()
            if not x_error or attempt == 2:
                self.fail("DOSBox ended before it opened its window")
            os.rename(os.path.join(self.root, "dosbox.log"), os.path.join(self.root, "dosbox-1.log"))
        return self

    def _launch(self):
        if getattr(self, "log", None):
            self.log.close()
        self.log = open(os.path.join(self.root, "dosbox.log"), "w")
        self.proc = subprocess.Popen(
            ["dosbox", "-conf", self.conf, "-c", f"mount c \"{self.c}\"", "-c", "c:", "-c", "RUN.BAT"],
            cwd=self.root, env=self.env, stdout=self.log, stderr=subprocess.STDOUT,
            stdin=subprocess.DEVNULL, start_new_session=True)

    def _window_or_exit(self):
        """Polls (bounded) for DOSBox's window; False when DOSBox ended first."""
        while self.left() > 0:
            if self.proc.poll() is not None:
                return False
            r = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "dosbox"],
                               env=self.env, capture_output=True, text=True, timeout=max(self.left(), 1))
            if r.returncode == 0 and r.stdout.split():
                self.window = r.stdout.split()[0]
                self._xdo("windowfocus", "--sync", self.window)
                return True
            time.sleep(0.02)
        self.fail("DOSBox opened no window")

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
        if not self.keep and exc[0] is None:
            shutil.rmtree(self.root, ignore_errors=True)
        return False

    def left(self):
        return self.deadline - time.monotonic()

    # ---- files ----

    def path(self, name):
        return os.path.join(self.c, name)

    def has(self, name):
        return os.path.exists(self.path(name))

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def text(self, name):
        return self.read(name).decode("latin1")

    def send(self, name, content=b"go"):
        """A file for the DOS side, renamed into place so it is never seen half written."""
        tmp = os.path.join(self.root, name + ".tmp")
        with open(tmp, "wb") as f:
            f.write(content)
        os.replace(tmp, self.path(name))

    def wait_for(self, name, what=None):
        """Polls until the DOS side has written and closed `name` (bounded by
        the run's deadline). DOSBox creates a file when the DOS program opens
        it, so the name alone is not enough: the size must be non-zero and
        stable across two looks."""
        last = -1
        while True:
            if self.has(name):
                size = os.path.getsize(self.path(name))
                if size > 0 and size == last:
                    return self.read(name)
                last = size
            if self.proc.poll() is not None:
                if self.has(name) and os.path.getsize(self.path(name)) > 0:
                    return self.read(name)
                self.fail(f"DOSBox ended before {name} appeared" + (f" ({what})" if what else ""))
            if self.left() <= 0:
                self.fail(f"no {name} within {self.bound:.0f} s" + (f" ({what})" if what else ""))
            time.sleep(0.01)

    def finish(self):
        """Waits for the batch to end and DOSBox to exit, within the bound."""
        self.wait_for("DONE.TXT", "end of RUN.BAT")
        try:
            self.proc.wait(timeout=max(self.left(), 0.1))
        except subprocess.TimeoutExpired:
            self.fail("DOSBox did not exit after RUN.BAT ended")
        return self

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
        w = self.find_window()
        self._xdo("windowfocus", "--sync", w)
        self._xdo("key", "--delay", "60", *keys)

    def mouse_move(self, x, y):
        self._xdo("mousemove", "--sync", "--window", self.find_window(), str(x), str(y))

    def mouse_button(self, button, down):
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
        if getattr(self, "log", None):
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

    def diagnosis(self):
        """What the run left: files on C:, the last screen dump, a capture."""
        lines = [f"run folder: {self.root} (kept)"]
        files = sorted(os.listdir(self.c))
        lines.append("files on C: " + " ".join(files))
        dumps = [f for f in files if f.endswith(".SCR")]
        if dumps:
            newest = max(dumps, key=lambda f: os.path.getmtime(self.path(f)))
            data = self.read(newest)
            if len(data) >= SCREEN_BYTES:
                lines.append(f"last screen dump {newest} (the screen when SCRDUMP ran):")
                lines.extend("  |" + row for row in render_screen(data))
        if self.xvfb is not None:
            lines.append(f"Xvfb on {self.display}: " + ("running" if self.xvfb.proc.poll() is None
                                                        else f"ended with {self.xvfb.proc.returncode}"))
        png = self.capture()
        if png:
            lines.append(f"DOSBox screen capture: {png}")
        xlog = os.path.join(self.root, "xvfb.log")
        if os.path.exists(xlog) and os.path.getsize(xlog):
            with open(xlog, errors="replace") as f:
                lines.append("Xvfb output (last lines):")
                lines.extend("  " + t for t in f.read().splitlines()[-6:])
        log = os.path.join(self.root, "dosbox.log")
        if os.path.exists(log):
            with open(log, errors="replace") as f:
                tail = f.read().splitlines()[-8:]
            lines.append("dosbox output (last lines):")
            lines.extend("  " + t for t in tail)
        return "\n".join(lines)

    def fail(self, why):
        self.keep = True
        report = why + "\n" + self.diagnosis()
        self.stop()
        raise RunFailed(report)


def run_batch(dos_dir, programs, lines, bound=30.0):
    """Runs RUN.BAT to its end headless and returns the finished run (files still there)."""
    box = DosBox(dos_dir, programs, bound=bound)
    box.batch(lines)
    box.start()
    box.finish()
    return box

