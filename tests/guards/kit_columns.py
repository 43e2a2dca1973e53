#!/usr/bin/env python3
"""The kit's files (kit/, shipped as KIT\\) keep their lines to 79 columns,
tabs counted to the next multiple of 8, so that DOS's EDIT shows them
whole on an 80-column screen.

    kit_columns.py KIT_DIR

Prints FILE:LINE: N columns for each longer line; exit status 1 with any.
"""

import os
import sys

WIDTH = 79


def main(kit):
    long_lines = []
    for name in sorted(os.listdir(kit)):
        path = os.path.join(kit, name)
        if not os.path.isfile(path):
            continue
        with open(path, encoding="ascii") as f:
            for number, line in enumerate(f, 1):
                width = len(line.rstrip("\r\n").expandtabs(8))
                if width > WIDTH:
                    long_lines.append(f"kit/{name}:{number}: {width} columns")
    for line in long_lines:
        print(line)
    print(f"kit_columns: {len(os.listdir(kit))} files, {len(long_lines)} lines over {WIDTH} columns")
    return 1 if long_lines else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
