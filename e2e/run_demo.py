#!/usr/bin/env python3
"""Runs KORVE.COM and DEMO.COM in DOSBox (./run.sh --demo).

    run_demo.py [BUILD_DOS_DIR] [--headless] [--seconds N] [--out FILE.png]

With a reachable display ($DISPLAY) DOSBox opens a window with the demo
running: Pause holds it, any key goes on, S saves a screenshot into the
run's C: folder, Esc ends the demo and DOSBox. Without one (or with
--headless) the demo runs N seconds (default 5) by itself (DEMO /T N /S),
on a private X server where this script moves the mouse so the cross shows;
its last frame is written as a PNG (default build/demo.png) and described
as text: where the two markers stand and why, what the charts hold, what
the stamps measured.
"""

import argparse
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from demoshot import (BIOS_LANE_Y, GREEN, KORVE_LANE_Y, RED, Shot, bios_ms, korve_ms, png,  # noqa: E402
                      ticks_of_ms)
from dosbox import DosBox  # noqa: E402
from run_monitor import display_reachable, find_build  # noqa: E402
from runner import RunFailed  # noqa: E402

PROGRAMS = ["KORVE.COM", "DEMO.COM", "PUT.COM"]
MOUSE_AT = (0.62, 0.45)   # of the screen: the cross lands between the charts' labels


def run_windowed(dos_dir):
    box = DosBox(dos_dir, PROGRAMS, bound=24 * 3600.0, display=os.environ["DISPLAY"], keep=True)
    box.batch(["KORVE", "DEMO"])
    with box:
        box.start()
        print("run_demo: DOSBox is running the demo; Pause holds it, S saves a screenshot, Esc ends.")
        box.proc.wait()
        shots = sorted(n for n in os.listdir(box.c) if n.startswith("DEMO") and n.endswith(".BMP"))
        if shots:
            print(f"run_demo: screenshots in {box.c}: {' '.join(shots)}")
    return 0


def describe(shot):
    """What the last frame shows, in words."""
    r = shot.report
    kx, bx = shot.marker_x(KORVE_LANE_Y, GREEN), shot.marker_x(BIOS_LANE_Y, RED)
    run, bios = shot.korve_run(), shot.bios_run()
    columns = shot.chart()
    korve = sorted({k for k, _ in columns if k is not None})
    spikes = sum(1 for _, b in columns if b)
    lines = [
        f"  KORVE marker (green) at x {kx}: {run} counts since the start, {korve_ms(run)} ms",
        f"  BIOS marker (red)    at x {bx}: {bios} BIOS ticks since the start, {bios_ms(bios)} ms",
        f"  charts: the last {len(columns)} frames; by the count "
        + ", ".join(f"{ms} ms ({ticks_of_ms(ms)} counts)" for ms in korve)
        + f" apart; by the BIOS tick 0 ms apart on {len(columns) - spikes} of them, "
        f"{bios_ms(1)} ms on {spikes}",
        f"  {r['fps']} frames a second; mouse x {r['mouse_x']} y {r['mouse_y']} of 0..200, "
        f"cross at {shot.cross()}",
        f"  by the stamps ({'the timer phase' if r['phase_known'] else 'whole ticks: no timer phase'}): "
        f"the last frame {r['interval_us']} us after the one before, jitter {r['jitter_us']} us; "
        f"the retrace wait up to {r['retrace_wait_us_max']} us, "
        f"{r['retrace_wait_us_total'] // max(r['frames'], 1)} us a frame on average; {r['frames_late']} frames late",
    ]
    return "\n".join(lines)


def run_headless(dos_dir, seconds, out):
    x11 = shutil.which("Xvfb") is not None and shutil.which("xdotool") is not None
    box = DosBox(dos_dir, PROGRAMS, bound=seconds + 60.0, x11=x11)
    box.batch(["KORVE", "PUT STARTED.TXT go", f"DEMO /T {seconds} /S"])
    last = "DEMO0000"
    with box:
        box.start()
        if x11:
            # One shot first: mouse motion from then on is in mode 13h's units.
            box.wait_for("STARTED.TXT", "the demo started")
            box.key("s")
            box.wait_for("DEMO0000.TXT", "the first screenshot")
            box.mouse_to(*MOUSE_AT)
            last = "DEMO0001"
        box.wait_for(last + ".TXT", "the last frame's screenshot")
        box.finish()
        shot = Shot.load(box.read(last + ".BMP"), box.text(last + ".TXT"))
    with open(out, "wb") as f:
        f.write(png(shot.pixels, shot.palette))
    print(f"run_demo: DEMO ran {seconds} s in DOSBox; its last frame, 320x200: {out}")
    print(describe(shot))
    return 0


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("dos_dir", nargs="?", help="folder with KORVE.COM and DEMO.COM")
    ap.add_argument("--headless", action="store_true", help="a timed run, saved as a PNG and described")
    ap.add_argument("--seconds", type=int, default=5, help="how long the headless run lasts")
    ap.add_argument("--out", help="the PNG of the headless run's last frame (default: demo.png beside the build)")
    args = ap.parse_args(argv)
    dos_dir = find_build(args.dos_dir)
    out = args.out or os.path.join(os.path.dirname(dos_dir), "demo.png")
    try:
        if not args.headless and display_reachable():
            return run_windowed(dos_dir)
        return run_headless(dos_dir, max(args.seconds, 1), out)
    except RunFailed as e:
        print("run_demo: " + str(e), file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
