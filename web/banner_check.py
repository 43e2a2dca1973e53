#!/usr/bin/env python3
"""Compares the installer's screen that the page's start batch dumped
(BANNER.SCR, by SCRDUMP after CLS and KORVE) with the first start's texts,
through the end-to-end checks' console model and texts.

    banner_check.py BANNER.SCR KORVE.COM

Prints nothing and ends with 0 when the screen is exactly texts 8 to 12 from
row 0 in attribute 07h, cursor included; else prints the rows that differ
and ends with 1.
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "e2e"))

from expect import TEXTS, Screen, notice_line, screen_diff  # noqa: E402

FIRST_START = [8, 9, 10, 11, 12]   # banner and "mouse driver found"
ATTR = 0x07                        # what CLS leaves


def main(argv):
    if len(argv) != 2:
        sys.exit(__doc__)
    with open(argv[0], "rb") as f:
        dump = f.read()
    with open(argv[1], "rb") as f:
        texts = {**TEXTS, 10: notice_line(f.read())}
    if len(dump) != 4002:
        print(f"{argv[0]} holds {len(dump)} bytes, not a screen dump of 4002")
        return 1
    want = Screen(ATTR)
    for n in FIRST_START:
        want.write(texts[n], ATTR)
    diff = screen_diff(Screen.from_dump(dump), want)
    if diff:
        print("the installer's screen differs from texts 8 to 12:\n" + diff)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
