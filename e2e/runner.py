"""What every emulator run of the end-to-end checks shares.

A run gets a fresh C: folder (a temporary directory) holding copies of the
programs it needs and a RUN.BAT that the emulator starts. DOS programs write
what they find to files on C:; the host reads them back. The host and the
DOS side synchronise through files: the DOS program writes a READY file, the
host acts and writes a GO file, the DOS program writes its result. Every run
has a time bound; a run that passes it, or goes wrong otherwise, is stopped
and reported with its files, its last screen dump and a screenshot.

dosbox.py (Debian's DOSBox 0.74) and dosboxx.py (DOSBox-X in Node) are the
two emulators, each a subclass of Run; emulators.py picks one by name. This
module knows neither.
"""

from __future__ import annotations

import os
import shutil
import subprocess
import tempfile
import time
from typing import Optional, Sequence

from screendump import SCREEN_BYTES, ScreenDump, render_screen


# The configuration sections both emulators share: an S3 VGA with 16 MiB,
# and no sound, MIDI or serial devices to slow a run or wait on a host.
CONF_MACHINE = """\
[dosbox]
machine=svga_s3
memsize=16
"""
CONF_QUIET = """\
[mixer]
nosound=true
[sblaster]
sbtype=none
[gus]
gus=false
[speaker]
pcspeaker=false
[midi]
mpu401=none
[serial]
serial1=disabled
serial2=disabled
"""


class RunFailed(Exception):
    """An emulator run did not get where the test needed it to go: why, the
    command that ran the emulator, its exit status (None while it still ran)
    and what the run left (files, screen, the emulator's last output)."""

    def __init__(self, why: str, command: Optional[Sequence[str]] = None, status: Optional[int] = None,
                 diagnosis: str = ""):
        self.why = why
        self.command = list(command) if command else None
        self.status = status
        self.diagnosis = diagnosis
        super().__init__("\n".join(filter(None, [why, diagnosis])))


def find_dos_dir(given: Optional[str] = None) -> str:
    """The folder holding KORVE.COM and the clients: given, or build/dos."""
    if given:
        return os.path.abspath(given)
    here = os.path.dirname(os.path.abspath(__file__))
    return os.path.join(os.path.dirname(here), "build", "dos")


def errorlevel_lines(result_file: str, tag: str, writer: str = "PUT {file} {n}") -> list[str]:
    """Batch lines that store the exit status of the program just run, 0 to
    255, in result_file: IF ERRORLEVEL n is true for n and above, so the
    chain tests from 255 down. `writer` is the command that writes n."""
    def put(n):
        return writer.format(file=result_file, n=n)
    lines = []
    for n in range(255, 0, -1):
        lines.append(f"IF ERRORLEVEL {n} GOTO {tag}{n}")
    lines.append(put(0))
    lines.append(f"GOTO {tag}END")
    for n in range(255, 0, -1):
        lines.append(f":{tag}{n}")
        lines.append(put(n))
        lines.append(f"GOTO {tag}END")
    lines.append(f":{tag}END")
    return lines


class Run:
    """One emulator run over a fresh C: folder.

    dos_dir: where the .COM files are; programs: the names to copy into C:.
    bound: seconds of host time that the whole run may take, from start().
    input: the test sends keys or mouse events (an emulator that needs a
    set-up of its own for that makes it).
    A subclass starts its emulator and reaches the files of C: while it runs
    (`_size`, `_read`, `send`, `_alive`); after finish() they are all in the
    host folder `c`.
    """

    name = "emulator"
    done_line = "PUT DONE.TXT ok"

    def __init__(self, dos_dir: str, programs: Sequence[str], bound: float = 30.0, keep: bool = False,
                 input: bool = False):
        self.dos_dir = dos_dir
        self.bound = bound
        self.keep = keep or bool(os.environ.get("KORVE_E2E_KEEP"))
        self.deadline: Optional[float] = None
        self.proc: Optional[subprocess.Popen] = None   # the emulator's process, from start()
        self.command: Optional[list[str]] = None        # and the command that started it
        self.root = tempfile.mkdtemp(prefix=f"korve-{self.name}-")
        self.c = os.path.join(self.root, "c")
        os.mkdir(self.c)
        for name in programs:
            src = os.path.join(dos_dir, name)
            if not os.path.exists(src):
                raise RunFailed(f"{src} is missing: build it first")
            shutil.copy(src, os.path.join(self.c, name))
        self.lines: list[str] = []

    # ---- what the groups use: set up, start, input, what a program printed ----

    def start(self) -> "Run":
        """Starts the emulator on RUN.BAT; the run's bound counts from here."""
        raise NotImplementedError

    def key(self, *names: str) -> None:
        """Key presses by name ("Pause", "k", "Return", "ctrl+c"), each pressed and released."""
        raise NotImplementedError

    def mouse_to(self, fx: float, fy: float) -> tuple[int, int, int, int]:
        """The pointer to (fx, fy) of the screen, each 0 to 1. Returns where the
        mouse driver must put it, before the ranges clamp it: (x lowest, x
        highest, y lowest, y highest)."""
        raise NotImplementedError

    def mouse_button(self, button: int, down: bool) -> None:
        """button: 1 left, 2 middle, 3 right."""
        raise NotImplementedError

    @classmethod
    def printed_name(cls, name: str) -> str:
        """Where printed_lines keeps the output meant for file `name`."""
        return name

    @classmethod
    def printed_lines(cls, command: str, name: str, status: str = "", tag: str = "",
                      then: Optional[Sequence[str]] = None) -> list[str]:
        """Batch lines that run `command`, keep what it prints under
        printed_name(name), and then store its exit status in `status`
        (errorlevel_lines, `tag` for the labels) or run the lines `then`,
        which see its exit status: here, the output redirected to the file."""
        return [f"{command} > {name}"] + cls._after(status, tag, then)

    @staticmethod
    def _after(status, tag, then):
        return list(then) if then is not None else errorlevel_lines(status, tag)

    def printed_text(self, name: str) -> str:
        """What printed_lines kept under `name`."""
        data = self.read(name)
        if name.endswith(".SCR"):
            return ScreenDump(data).text_above_cursor()
        return data.decode("latin1")

    def batch(self, lines: Sequence[str]) -> None:
        """RUN.BAT: the lines given after @ECHO OFF, then the DONE.TXT marker
        and whatever the emulator needs to end."""
        self.lines = ["@ECHO OFF"] + list(lines) + [self.done_line] + self._closing_lines()
        with open(os.path.join(self.c, "RUN.BAT"), "w", newline="\r\n") as f:
            f.write("\n".join(self.lines) + "\n")

    def _closing_lines(self):
        return []

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
        if exc[0] is None and not self.keep:
            shutil.rmtree(self.root, ignore_errors=True)
        elif exc[0] is AssertionError and exc[1].args:
            # A check failed on what this run left: say where it is.
            exc[1].args = (f"{exc[1].args[0]}\n({self.name} run folder kept: {self.root})",)
        return False

    def left(self) -> float:
        return self.deadline - time.monotonic()

    # ---- files ----

    def path(self, name: str) -> str:
        return os.path.join(self.c, name)

    def has(self, name: str) -> bool:
        return self._size(name) is not None

    def read(self, name: str) -> bytes:
        data = self._read(name)
        if data is None:
            raise RunFailed(f"{name} is not on C:", self.command, self.status(), self.diagnosis())
        return data

    def text(self, name: str) -> str:
        return self.read(name).decode("latin1")

    def wait_for(self, name: str, what: Optional[str] = None) -> bytes:
        """Polls until the DOS side has written and closed `name` (bounded by
        the run's deadline). An emulator shows a file once the DOS program
        creates it, so the name alone is not enough: the size must be
        non-zero and stable across two looks."""
        last = -1
        while True:
            size = self._size(name)
            if size is not None and size > 0 and size == last:
                return self.read(name)
            last = size if size is not None else -1
            if not self._alive():
                size = self._size(name)
                if size:
                    return self.read(name)
                self.fail(f"{self.name} ended before {name} appeared" + (f" ({what})" if what else ""))
            if self.left() <= 0:
                self.fail(f"no {name} within {self.bound:.0f} s" + (f" ({what})" if what else ""))
            time.sleep(0.01)

    def finish(self) -> "Run":
        """Waits for the batch to end and the emulator to stop, within the bound."""
        self.wait_for("DONE.TXT", "end of RUN.BAT")
        self._end()
        return self

    # ---- what the run leaves ----

    def status(self) -> Optional[int]:
        """The emulator's exit status, None while it runs (or before start)."""
        return None if self.proc is None else self.proc.poll()

    def diagnosis(self) -> str:
        """What the run left: the command and its status, files on C:, the
        last screen dump, a screenshot, the emulator's own output."""
        self._collect()
        lines = [f"{self.name} run folder: {self.root} (kept)"]
        if self.command:
            status = self.status()
            lines.append("command: " + " ".join(self.command) +
                         (" (still running)" if status is None else f" (exit status {status})"))
        files = sorted(os.listdir(self.c))
        lines.append("files on C: " + " ".join(files))
        dumps = [f for f in files if f.endswith(".SCR")]
        if dumps:
            newest = max(dumps, key=lambda f: os.path.getmtime(self.path(f)))
            with open(self.path(newest), "rb") as f:
                data = f.read()
            if len(data) >= SCREEN_BYTES:
                lines.append(f"last screen dump {newest} (the screen when it was taken):")
                lines.extend("  |" + row for row in render_screen(data))
        lines.extend(self._more_diagnosis())
        return "\n".join(lines)

    def fail(self, why: str):
        self.keep = True
        diagnosis = self.diagnosis()
        self.stop()
        raise RunFailed(why, self.command, self.status(), diagnosis)

    @staticmethod
    def log_tail(path: str, title: str, count: int = 8) -> list[str]:
        if not os.path.exists(path) or not os.path.getsize(path):
            return []
        with open(path, errors="replace") as f:
            tail = f.read().splitlines()[-count:]
        return [title] + ["  " + (t if len(t) <= 240 else t[:240] + " ...") for t in tail]

    # ---- for the subclass ----

    def _size(self, name):
        """Size of `name` on C:, None when it is not there."""
        raise NotImplementedError

    def _read(self, name):
        """Contents of `name` on C:, None when it is not there."""
        raise NotImplementedError

    def send(self, name, content=b"go"):
        """A file for the DOS side, never seen half written."""
        raise NotImplementedError

    def _alive(self):
        raise NotImplementedError

    def _end(self):
        """The batch has ended: stop the emulator, files kept in `c`."""
        raise NotImplementedError

    def _collect(self):
        """Copies what is on C: into `c` while the emulator still runs."""

    def _more_diagnosis(self):
        return []

    def stop(self):
        raise NotImplementedError
