#!/usr/bin/env python3
"""End-to-end checks of KORVE.COM in a real DOS emulator, by group.

    checks.py [--dos DIR] [--emulator dosbox|dosboxx] GROUP...
    checks.py --list [--emulator ...]

DIR holds KORVE.COM and the test clients (default: build/dos beside this
folder). The emulator is Debian's DOSBox (dosbox, the default) or DOSBox-X
in Node (dosboxx). Each group is one CTest test per emulator; each check in
it runs the emulator one or more times, bounded in time, and fails with what
the DOS side wrote and what its screen showed. The groups are the modules
of groups/.
"""

import argparse
import os
import sys
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import groups  # noqa: E402
from groups.common import Context  # noqa: E402
from runner import EMULATORS, RunFailed, find_dos_dir  # noqa: E402


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--dos", help="folder with KORVE.COM and the test clients")
    ap.add_argument("--emulator", choices=EMULATORS, default="dosbox")
    ap.add_argument("--list", action="store_true", help="print the groups that run on the emulator")
    ap.add_argument("groups", nargs="*", metavar="GROUP")
    args = ap.parse_args(argv)
    if args.list:
        print(" ".join(groups.available(args.emulator)))
        return 0
    if not args.groups:
        ap.error("name at least one group: " + " ".join(groups.available(args.emulator)))
    for g in args.groups:
        if g not in groups.NAMES or groups.checks(g, args.emulator) is None:
            ap.error(f"no group {g!r} on {args.emulator}: " + " ".join(groups.available(args.emulator)))
    dos_dir = find_dos_dir(args.dos)
    if not os.path.isfile(os.path.join(dos_dir, "KORVE.COM")):
        print(f"checks: no KORVE.COM in {dos_dir}; build first (cmake --build build) or name the folder with --dos",
              file=sys.stderr)
        return 2
    ctx = Context(dos_dir, args.emulator)
    failed = 0
    started = time.monotonic()
    for g in args.groups:
        for check in groups.checks(g, args.emulator):
            t0 = time.monotonic()
            try:
                check(ctx)
            except (AssertionError, RunFailed) as e:
                failed += 1
                print(f"FAIL {check.__name__} ({time.monotonic() - t0:.1f} s)\n{e}\n")
            except Exception:
                failed += 1
                print(f"ERROR {check.__name__}\n{traceback.format_exc()}")
            else:
                print(f"ok   {check.__name__} ({time.monotonic() - t0:.1f} s)")
    for note in ctx.notes:
        print("note " + note)
    print(f"{args.emulator}: {' '.join(args.groups)} in {time.monotonic() - started:.1f} s")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
