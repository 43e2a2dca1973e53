"""A private X server (Xvfb) for the emulator runs that send real input
through xdotool."""

import os
import random
import select
import shutil
import signal
import subprocess
import time

from runner import RunFailed


class Xvfb:
    """A private X server on a display number of its own.

    The number is drawn at random from a wide range rather than taken as the
    lowest free one: a server that another test is just shutting down can
    still remove the socket of a new server that took its old number.

    -noreset: an X server resets itself whenever its last client leaves and
    hangs up on every connection that arrives during the reset. The window
    search (one short xdotool client after another) and DOSBox's start
    overlap, so without it SDL's connection is now and then closed under it,
    most often on a loaded machine; SDL then finds no display."""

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
             "-nolisten", "tcp", "-noreset"],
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
