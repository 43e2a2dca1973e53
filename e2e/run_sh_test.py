#!/usr/bin/env python3
"""`./run.sh --demo` and `./run.sh --web` run as a user runs them, as the
README gives them: run.sh itself (its set-up check and build, then the
runner it hands over to), not the runners called directly, so that run.sh
handing a runner the wrong arguments or folder fails here.

- `./run.sh --demo --headless --seconds 2 --out FILE.png`: exit status 0,
  the demo's last frame as a 320x200 PNG where --out says, and the run
  described on standard output.
- `./run.sh --web`: it prints the address it serves on 127.0.0.1; there
  the page (index.html, with what KORVE is), the bundle (a zip) and the
  release's archive (the very file the release build made) answer; Ctrl-C
  (SIGINT) stops it.

    run_sh_test.py BUILD_DIR

Every wait is bounded; run.sh's build is the one already made (KORVE_BUILD
is BUILD_DIR), so it only checks that it is up to date.
"""

import glob
import os
import re
import select
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
RUN_SH = os.path.join(os.path.dirname(HERE), "run.sh")
BUILD = None
BOUND_S = 240  # run.sh's set-up check and build, then the run


def environment():
    env = dict(os.environ, KORVE_BUILD=BUILD)
    env.pop("DISPLAY", None)  # headless, as on a machine without a desktop
    return env


class RunSh(unittest.TestCase):
    def test_demo_headless_writes_its_frame_where_out_says(self):
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "demo.png")
            r = subprocess.run([RUN_SH, "--demo", "--headless", "--seconds", "2", "--out", out],
                               capture_output=True, text=True, timeout=BOUND_S, env=environment(),
                               stdin=subprocess.DEVNULL)
            said = r.stdout + r.stderr
            self.assertEqual(r.returncode, 0, said[-2000:])
            self.assertIn(f"run_demo: DEMO ran 2 s in DOSBox; its last frame, 320x200: {out}", r.stdout)
            with open(out, "rb") as f:
                png = f.read()
            self.assertEqual(png[:8], b"\x89PNG\r\n\x1a\n", out)
            self.assertEqual(struct.unpack(">II", png[16:24]), (320, 200))

    def test_web_serves_the_site_at_the_address_it_prints(self):
        proc = subprocess.Popen([RUN_SH, "--web"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                stdin=subprocess.DEVNULL, env=environment(), start_new_session=True)
        said = b""
        try:
            deadline = time.monotonic() + BOUND_S
            address = None
            while address is None:
                left = deadline - time.monotonic()
                self.assertGreater(left, 0, f"run.sh --web printed no address in {BOUND_S} s:\n{said.decode()[-2000:]}")
                ready, _, _ = select.select([proc.stdout], [], [], min(left, 1.0))
                if ready:
                    chunk = os.read(proc.stdout.fileno(), 4096)
                    if not chunk:
                        proc.wait(timeout=10)
                        self.fail(f"run.sh --web ended with status {proc.returncode}:\n{said.decode()[-2000:]}")
                    said += chunk
                    m = re.search(rb"KORVE page: (http://127\.0\.0\.1:\d+/)", said)
                    address = m.group(1).decode() if m else None

            def get(path):
                with urllib.request.urlopen(address + path, timeout=30) as r:
                    return r.status, r.read()

            status, page = get("")
            self.assertEqual(status, 200)
            self.assertIn(b"KORVE is a resident timer, keyboard and mouse manager", page)
            status, bundle = get("korve.jsdos")
            self.assertEqual((status, bundle[:2]), (200, b"PK"))
            # The release build's archive (its folder: dist/, or release/).
            releases = glob.glob(os.path.join(BUILD, "dist", "KORVE*.ZIP")) + glob.glob(os.path.join(BUILD, "release", "KORVE*.ZIP"))
            self.assertEqual(len(releases), 1, releases)
            with open(releases[0], "rb") as f:
                self.assertEqual(get("download/" + os.path.basename(releases[0]))[1], f.read(), releases[0])
        finally:
            if proc.poll() is None:
                os.killpg(proc.pid, signal.SIGINT)  # Ctrl-C
                try:
                    proc.wait(timeout=20)
                except subprocess.TimeoutExpired:
                    os.killpg(proc.pid, signal.SIGKILL)
                    proc.wait(timeout=20)
            proc.stdout.close()
        self.assertNotEqual(proc.returncode, None)


if __name__ == "__main__":
    BUILD = os.path.abspath(sys.argv.pop(1))
    unittest.main()
