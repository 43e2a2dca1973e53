#!/usr/bin/env python3
"""Runs KORVE.COM and the KORVEMON.COM monitor in DOSBox.

    run_monitor.py [BUILD_DOS_DIR] [--headless] [--seconds N]

BUILD_DOS_DIR holds KORVE.COM and KORVEMON.COM (default: build/dos beside
this folder, then build-e2e/dos). With a reachable display ($DISPLAY) DOSBox
opens a window with the monitor running; press Esc in it to quit the
monitor and end DOSBox. Without one (or with --headless) the monitor runs
for N seconds (default 4) on a private X server, where this script moves
the mouse and presses Pause so the values move, and the monitor's last
screen is printed as text. Without Xvfb it runs on SDL's dummy video
driver, with no input.
"""

import argparse
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from dosbox import DosBox  # noqa: E402
from runner import RunFailed  # noqa: E402
from screendump import render_screen  # noqa: E402

PROGRAMS = ["KORVE.COM", "KORVEMON.COM", "SCRDUMP.COM", "PUT.COM"]


def find_build(given):
    here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    candidates = [given] if given else [os.path.join(here, "build", "dos"),
                                         os.path.join(here, "build-e2e", "dos")]
    for c in candidates:
        if c and os.path.exists(os.path.join(c, "KORVE.COM")):
            return os.path.abspath(c)
    sys.exit("run_monitor: no KORVE.COM in " + " or ".join(c for c in candidates if c)
             + "; build first (cmake --build build)")


def display_reachable():
    display = os.environ.get("DISPLAY")
    if not display:
        return False
    if not shutil.which("xdpyinfo"):
        return True
    try:
        r = subprocess.run(["xdpyinfo"], capture_output=True, timeout=5)
    except subprocess.TimeoutExpired:
        return False
    return r.returncode == 0


def run_windowed(dos_dir):
    box = DosBox(dos_dir, PROGRAMS, bound=24 * 3600.0, display=os.environ["DISPLAY"])
    box.batch(["KORVE", "KORVEMON"])
    with box:
        box.start()
        print("run_monitor: DOSBox is running the monitor; press Esc in its window to quit.")
        box.proc.wait()
    return 0


def run_headless(dos_dir, seconds):
    x11 = shutil.which("Xvfb") is not None and shutil.which("xdotool") is not None
    box = DosBox(dos_dir, PROGRAMS, bound=seconds + 30.0, x11=x11)
    # No CLS after KORVE: DOSBox's CLS sets the video mode, and its mouse
    # driver then drops the 0..200 ranges that the manager set.
    box.batch(["KORVE", "PUT MON.TXT started", f"KORVEMON /T {seconds}", "SCRDUMP MON.SCR"])
    with box:
        box.start()
        if x11:
            box.wait_for("MON.TXT", "the monitor started")
            w, h = box.window_size()
            box.mouse_move(w // 3, h // 2)
            box.mouse_button(1, True)
            box.key("Pause")
        box.wait_for("MON.SCR", "the monitor's screen")
        box.finish()
        dump = box.read("MON.SCR")
    print("\n".join(render_screen(dump)))
    return 0


# ./run.sh hands its options to this script: a wrong one is reported as run.sh's.
USAGE = """./run.sh [--headless] [--seconds N] | --shell [DIR] | --web [--port N]
       ./run.sh --demo [--headless] [--seconds N] [--out FILE.png]
       python3 e2e/run_monitor.py [BUILD_DOS_DIR] [--headless] [--seconds N]"""


def main(argv):
    ap = argparse.ArgumentParser(prog="run.sh", usage=USAGE, description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("dos_dir", nargs="?", help="folder with KORVE.COM and KORVEMON.COM")
    ap.add_argument("--headless", action="store_true", help="print the screen instead of opening a window")
    ap.add_argument("--seconds", type=int, default=4, help="how long the headless run lasts")
    args = ap.parse_args(argv)
    dos_dir = find_build(args.dos_dir)
    try:
        if not args.headless and display_reachable():
            return run_windowed(dos_dir)
        return run_headless(dos_dir, max(args.seconds, 1))
    except RunFailed as e:
        print("run_monitor: " + str(e), file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
