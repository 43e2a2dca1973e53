#!/usr/bin/env python3
"""End-to-end checks of KORVE.COM in a real DOS emulator, by group.

    checks.py [--dos DIR] [--emulator dosbox|dosboxx] GROUP[.CASE]...
    checks.py --list [--emulator ...]          the groups that run there
    checks.py --cases [--emulator ...] GROUP   the cases of a group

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
from emulators import EMULATORS  # noqa: E402
from groups.common import Context  # noqa: E402
from runner import RunFailed, find_dos_dir  # noqa: E402


def selected(name, emulator):
    """(group, [checks]) for "GROUP" or "GROUP.CASE", or an error text."""
    group, _, case = name.partition(".")
    found = groups.checks(group, emulator) if group in groups.NAMES else None
    if found is None:
        return f"no group {group!r} on {emulator}: " + " ".join(groups.available(emulator))
    if case:
        found = [c for c in found if groups.case_name(c) == case]
        if not found:
            return (f"no case {case!r} in {group} on {emulator}: " +
                    " ".join(groups.case_name(c) for c in groups.checks(group, emulator)))
    return group, found


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--dos", help="folder with KORVE.COM and the test clients")
    ap.add_argument("--emulator", choices=EMULATORS, default="dosbox")
    ap.add_argument("--list", action="store_true", help="print the groups that run on the emulator")
    ap.add_argument("--cases", action="store_true", help="print the cases of the groups named")
    ap.add_argument("groups", nargs="*", metavar="GROUP[.CASE]")
    args = ap.parse_args(argv)
    if args.list:
        print(" ".join(groups.available(args.emulator)))
        return 0
    if not args.groups:
        ap.error("name at least one group: " + " ".join(groups.available(args.emulator)))
    chosen = []
    for g in args.groups:
        found = selected(g, args.emulator)
        if isinstance(found, str):
            ap.error(found)
        chosen.append(found)
    if args.cases:
        for group, found in chosen:
            print(" ".join(f"{group}.{groups.case_name(c)}" for c in found))
        return 0
    dos_dir = find_dos_dir(args.dos)
    if not os.path.isfile(os.path.join(dos_dir, "KORVE.COM")):
        print(f"checks: no KORVE.COM in {dos_dir}; build first (cmake --build build) or name the folder with --dos",
              file=sys.stderr)
        return 2
    ctx = Context(dos_dir, args.emulator)
    failed = 0
    started = time.monotonic()
    for _group, found in chosen:
        for check in found:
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
