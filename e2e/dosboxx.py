"""Runs DOS programs in DOSBox-X, headless inside Node (the contract is runner.py's).

DOSBox-X comes from the `emulators` npm package (package.json here, installed
into node_modules/ by scripts/setup.sh). dosboxx_bridge.js starts it with
the files of the run's C: folder and serves requests on a pipe: the files of
the emulated C: (which lives in the emulator's memory), key and mouse
events, screenshots. Input needs no X server. At the end of a run, or when
it fails, every file of the emulated C: is copied into the host folder.
"""

import base64
import json
import os
import queue
import shutil
import signal
import subprocess
import threading
import time

from runner import CONF_MACHINE, CONF_QUIET, Run, RunFailed

HERE = os.path.dirname(os.path.abspath(__file__))
BRIDGE = os.path.join(HERE, "dosboxx_bridge.js")
PACKAGE = os.path.join(HERE, "node_modules", "emulators", "package.json")
# The pinned version: e2e/package.json's, the one place that names it.
with open(os.path.join(HERE, "package.json")) as _f:
    PACKAGE_VERSION = json.load(_f)["dependencies"]["emulators"]

CONF = """\
[sdl]
autolock=false
""" + CONF_MACHINE + """\
[cpu]
core={core}
cputype={cputype}
cycles=fixed {cycles}
turbo={turbo}
""" + CONF_QUIET + """\
[autoexec]
mount c .
c:
RUN.BAT
"""

# Key names as the checks use them, to the package's key codes (GLFW's).
KEY_CODES = {"Return": 257, "Escape": 256, "space": 32, "Print": 283, "Pause": 284, "ctrl": 341}
KEY_CODES.update({chr(c): c - 32 for c in range(ord("a"), ord("z") + 1)})
KEY_CODES.update({str(d): 48 + d for d in range(10)})


def key_events(name):
    """Press and release events for "k", "Pause" or a combination "ctrl+c"."""
    parts = name.split("+")
    for p in parts:
        if p not in KEY_CODES:
            raise RunFailed(f"no DOSBox-X key code for {p!r} (in {name!r})")
    codes = [KEY_CODES[p] for p in parts]
    return [[c, True] for c in codes] + [[c, False] for c in reversed(codes)]


def package_problem():
    """Why the emulators package cannot be used, or None."""
    if not shutil.which("node"):
        return "node is not installed (Debian package nodejs)"
    if not os.path.exists(PACKAGE):
        return f"{PACKAGE} is missing: run scripts/setup.sh (npm install in e2e/)"
    with open(PACKAGE) as f:
        version = json.load(f).get("version")
    if version != PACKAGE_VERSION:
        return f"emulators {version} is installed in e2e/node_modules, not {PACKAGE_VERSION}"
    return None


class DosBoxX(Run):
    """One DOSBox-X run over a fresh C: folder (see runner.Run).

    cputype: "pentium" (the default), "286" or "8086", with the core that can
    play it. turbo: emulated time runs as fast as the host can go; time is
    still counted in timer interrupts, so nothing under test sees it. cycles:
    the instructions a millisecond of emulated time (fixed).
    """

    name = "dosboxx"

    def __init__(self, dos_dir, programs, bound=30.0, keep=False, input=False, cputype="pentium", turbo=False,
                 cycles=20000):
        super().__init__(dos_dir, programs, bound=bound, keep=keep, input=input)
        self.conf = CONF.format(core="normal", cputype=cputype, cycles=cycles,
                                turbo="true" if turbo else "false")
        if cputype in ("8086", "286"):
            # PUT is 386 code; the shell's own ECHO writes the marker there.
            self.done_line = "ECHO ok>DONE.TXT"
        self.proc = None
        self.answers = queue.Queue()
        self.next_id = 0
        self.exited = False
        self.collected = False
        self.failing = False

    # ---- setting up ----

    @classmethod
    def printed_name(cls, name):
        return name[:-4] + ".SCR"

    @classmethod
    def printed_lines(cls, command, name, status="", tag="", then=None):
        """The program prints on a cleared screen and SCRDUMP keeps the
        screen: this build's DOS now and then crashes when a program whose
        output went to a file ends (a null call in DOS_CloseFile under
        DOS_Terminate; about one run in four once the timer runs at 200 Hz,
        by the manager or by a bare TSR that only speeds the timer up)."""
        return ["CLS", command] + cls._after(status, tag, then) + [f"SCRDUMP {name}"]

    def batch(self, lines):
        """As runner.Run.batch, with the shell's CLS done by AID86 C: the
        shell's CLS now and then traps inside the wasm build (a RuntimeError
        in device_CON::Write under CMD_CLS, about one run in thirty), while
        setting video mode 3 through INT 10h, which is what CLS does, never
        did. The shell stays at its prompt after the batch; the bridge ends
        the emulator."""
        lines = ["AID86 C" if line.strip().upper() == "CLS" else line for line in lines]
        if "AID86 C" in lines and not os.path.exists(self.path("AID86.COM")):
            src = os.path.join(self.dos_dir, "AID86.COM")
            if not os.path.exists(src):
                raise RunFailed(f"{src} is missing: build it first (needs nasm)")
            shutil.copy(src, self.path("AID86.COM"))
        super().batch(lines)

    def start(self):
        problem = package_problem()
        if problem:
            raise RunFailed(problem)
        self.deadline = time.monotonic() + self.bound
        with open(os.path.join(self.root, "dosboxx.conf"), "w") as f:
            f.write(self.conf)
        self.stderr = open(os.path.join(self.root, "bridge.log"), "w")
        self.command = ["node", BRIDGE, self.root]
        self.proc = subprocess.Popen(
            self.command, cwd=self.root, stdin=subprocess.PIPE,
            stdout=subprocess.PIPE, stderr=self.stderr, start_new_session=True)
        threading.Thread(target=self._reader, daemon=True).start()
        while True:
            msg = self._next_message()
            if msg.get("event") == "started":
                return self

    def _reader(self):
        """Forwards the bridge's answers; None when it closed its output."""
        for line in self.proc.stdout:
            try:
                self.answers.put(json.loads(line))
            except ValueError:
                self.answers.put({"event": "noise", "text": line.decode("latin1", "replace")})
        self.answers.put(None)

    def _broken(self, why):
        """A request that failed: the run fails, or, while it is already
        failing (its diagnosis asks too), only that request."""
        if self.failing:
            raise RunFailed(why)
        self.fail(why)

    def fail(self, why):
        self.failing = True
        super().fail(why)

    def _next_message(self):
        try:
            msg = self.answers.get(timeout=max(self.left(), 0.01 if not self.failing else 3))
        except queue.Empty:
            self._broken(f"DOSBox-X did not answer within {self.bound:.0f} s")
        if msg is None:
            self.exited = True
            self._broken("the DOSBox-X bridge ended")
        if msg.get("event") == "exit":
            self.exited = True
        return msg

    def request(self, op, **args):
        """One request to the bridge, answered within the run's bound."""
        if self.proc is None or self.exited:
            raise RunFailed(f"DOSBox-X is not running (request {op})")
        self.next_id += 1
        args.update(op=op, id=self.next_id)
        try:
            self.proc.stdin.write((json.dumps(args) + "\n").encode())
            self.proc.stdin.flush()
        except OSError:
            self.exited = True
            self._broken(f"the DOSBox-X bridge went away (request {op})")
        while True:
            msg = self._next_message()
            if msg.get("id") == self.next_id:
                if "error" in msg:
                    self._broken(f"DOSBox-X request {op} failed: {msg['error']}")
                return msg

    # ---- files: C: is in the emulator's memory while it runs ----

    def _running(self):
        return self.proc is not None and not self.exited and self.proc.poll() is None

    def _size(self, name):
        if not self._running():
            p = self.path(name)
            return os.path.getsize(p) if os.path.exists(p) else None
        return self.request("tree")["files"].get(name)

    def _read(self, name):
        if not self._running():
            p = self.path(name)
            if not os.path.exists(p):
                return None
            with open(p, "rb") as f:
                return f.read()
        msg = self.request("read", name=name)
        return None if msg.get("missing") else base64.b64decode(msg["data"])

    def send(self, name, content=b"go"):
        """Written in one piece by the emulator's file system."""
        self.request("write", name=name, data=base64.b64encode(content).decode())

    def _alive(self):
        return self._running()

    def _collect(self):
        if self._running() and not self.collected:
            try:
                self.request("pull", dir=self.c)
                self.collected = True
            except RunFailed:
                pass

    def _end(self):
        self._collect()
        self.stop()

    # ---- input ----

    def key(self, *names):
        """Each key pressed and released, back to back (a key held across
        host time would repeat)."""
        events = []
        for name in names:
            events += key_events(name)
        self.request("keys", events=events)

    def key_events(self, events):
        """Raw (name, down) events, for keys held while others are pressed."""
        self.request("keys", events=[[KEY_CODES[n], bool(d)] for n, d in events])

    def mouse_to(self, fx, fy):
        """The pointer to (fx, fy) of the screen, each 0 to 1. Returns where
        the mouse driver must put it, before the ranges clamp it: (x lowest,
        x highest, y lowest, y highest). In 80x25 text mode DOSBox-X's driver
        spreads 640 by 200 driver pixels over the screen, rounded down to
        whole character cells (multiples of 8)."""
        self.request("motion", x=fx, y=fy)
        x, y = int(fx * 640) // 8 * 8, int(fy * 200) // 8 * 8
        return max(x - 2, 0), x + 2, max(y - 2, 0), y + 2

    def mouse_button(self, button, down):
        """button: 1 left, 2 middle, 3 right (the X numbering DOSBox uses)."""
        self.request("button", button={1: 0, 2: 2, 3: 1}[button], down=bool(down))

    def screenshot(self, path):
        return self.request("screenshot", path=path)

    def demo_frames(self, seconds, path):
        """Screenshots back to back for `seconds`, each reduced to what
        DEMO's tear check needs (demo_frames.mjs), one JSON line a frame
        in `path`; returns how many."""
        return self.request("frames", seconds=seconds, path=path)["count"]

    # ---- ending ----

    def stop(self):
        if self.proc is None:
            return
        if self.proc.poll() is None and not self.exited:
            try:
                self.proc.stdin.write(b'{"op":"exit"}\n')
                self.proc.stdin.flush()
                self.proc.wait(timeout=5)
            except (OSError, subprocess.TimeoutExpired):
                pass
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGKILL)
            self.proc.wait()
        self.exited = True
        self.stderr.close()

    def _more_diagnosis(self):
        lines = []
        if self._running():
            png = os.path.join(self.root, "screen.png")
            try:
                size = self.screenshot(png)
                lines.append(f"DOSBox-X screenshot ({size['width']}x{size['height']}): {png}")
            except RunFailed as e:
                lines.append(f"no screenshot: {str(e).splitlines()[0]}")
        lines += self.log_tail(os.path.join(self.root, "dosboxx.log"), "DOSBox-X shell output (last lines):")
        lines += self.log_tail(os.path.join(self.root, "bridge.log"), "bridge errors (last lines):")
        return lines
