#!/usr/bin/env python3
"""`./run.sh --demo --headless` (run_demo.py): a timed DEMO run in DOSBox
whose last frame is written as a PNG of 320x200 and described, the markers'
places agreeing with the counts it names.

    run_demo_test.py BUILD_DOS_DIR
"""

import os
import re
import struct
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from demoshot import bios_ms, korve_ms, lane_x  # noqa: E402

DEMO = os.path.join(HERE, "run_demo.py")
DOS_DIR = None


class HeadlessDemo(unittest.TestCase):
    def test_writes_the_last_frame_and_describes_it(self):
        with tempfile.TemporaryDirectory(prefix="korve-demo-") as tmp:
            out = os.path.join(tmp, "last.png")
            r = subprocess.run([sys.executable, DEMO, DOS_DIR, "--headless", "--seconds", "3", "--out", out],
                               capture_output=True, text=True, timeout=150)
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
            with open(out, "rb") as f:
                head = f.read(24)
        self.assertEqual(head[:8], b"\x89PNG\r\n\x1a\n")
        self.assertEqual(struct.unpack(">II", head[16:24]), (320, 200))
        said = r.stdout
        korve = re.search(r"KORVE marker \(green\) at x (\d+): (\d+) counts", said)
        bios = re.search(r"BIOS marker \(red\) +at x (\d+): (\d+) BIOS ticks", said)
        self.assertTrue(korve and bios, said)
        self.assertEqual(int(korve[1]), lane_x(korve_ms(int(korve[2]))), said)
        self.assertEqual(int(bios[1]), lane_x(bios_ms(int(bios[2]))), said)
        self.assertGreaterEqual(korve_ms(int(korve[2])), 3000, said)
        self.assertIn("frames a second", said)


if __name__ == "__main__":
    DOS_DIR = os.path.abspath(sys.argv.pop(1))
    unittest.main()
