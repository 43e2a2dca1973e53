#!/usr/bin/env python3
"""Checks screenshots that DEMO saved on the page (its S key: DEMOnnnn.BMP
and DEMOnnnn.TXT on the emulated C:), through the end-to-end checks' reader
and expectations for the demo: both markers where the frame's clocks put
them, the cross where the block's mouse position puts it, and, in a shot
taken before any pause (paused_ticks 0, so the charted frames follow each
other), every charted frame rebuilt from the frame's count.

    demo_check.py DIR NAME...
    demo_check.py --frames FILE

NAME is a shot's name without its extension (DEMO0000). For each, prints a
JSON line of what it shows (its report's clocks, the markers, the cross, the
pause banner's pixels, the charted frames), for the page's check to compare
shots with; ends with 1 and the failed expectation when one fails.

With --frames, FILE holds the emulator's frames that the page sampled, one
JSON line each (e2e/demo_frames.mjs): prints one JSON line, how many
frames, how many different, and the torn ones with what is wrong with them
(demoshot.frame_problems); ends with 1 when a frame is torn.
"""

import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "e2e"))

from demoshot import Shot, tear_report  # noqa: E402
from groups.demo import expect_chart_follows_the_counts, expect_markers_placed, markers  # noqa: E402


def describe(folder, name):
    with open(os.path.join(folder, name + ".BMP"), "rb") as f:
        bmp = f.read()
    with open(os.path.join(folder, name + ".TXT"), encoding="latin1") as f:
        shot = Shot.load(bmp, f.read())
    r = shot.report
    if r.get("image") != name + ".BMP":
        raise AssertionError(f"{name}.TXT names {r.get('image')}")
    expect_markers_placed(shot, name)
    cross, want = shot.cross(), shot.expected_cross()
    if cross != want:
        raise AssertionError(f"{name}: the cross is at {cross}, want {want} for the block's "
                             f"({r['mouse_x']}, {r['mouse_y']})")
    intervals = expect_chart_follows_the_counts(shot, name) if r["paused_ticks"] == 0 else None
    return {
        "name": name,
        "report": r,
        "korve_run": shot.korve_run(),
        "markers": list(markers(shot)),
        "cross": list(cross),
        "pause_banner": shot.pause_banner(),
        "chart": shot.chart(),
        "intervals": sorted(set(intervals)) if intervals else None,
    }


def frames(path):
    with open(path) as f:
        summaries = [json.loads(line) for line in f if line.strip()]
    count, distinct, bad = tear_report(summaries)
    print(json.dumps({"frames": count, "distinct": distinct, "torn": [[i, p] for i, p in bad]}))
    return 1 if bad else 0


def main(argv):
    if len(argv) == 2 and argv[0] == "--frames":
        return frames(argv[1])
    if len(argv) < 2:
        sys.exit(__doc__)
    try:
        for name in argv[1:]:
            print(json.dumps(describe(argv[0], name)))
    except AssertionError as e:
        print(f"FAIL {e}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
