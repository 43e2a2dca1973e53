#!/usr/bin/env python3
"""End-to-end checks of KORVE.COM in DOSBox, by group.

    checks.py [--dos DIR] GROUP...

DIR holds KORVE.COM and the test clients (default: build/dos beside this
folder). Each group is one CTest test; each check in it runs DOSBox one or
more times, bounded in time, and fails with what the DOS side wrote and
what its screen showed.
"""

import argparse
import os
import sys
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from dosbox import DosBox, RunFailed, errorlevel_lines, run_batch  # noqa: E402
from expect import (TEXTS, Screen, SysDump, linear, notice_line,  # noqa: E402
                    parse_lines, screen_diff, vec)

RESIDENT_PARAGRAPHS = 3000
INSTALL_TOOLS = ["KORVE.COM", "SCRDUMP.COM", "SYSDUMP.COM", "PUT.COM", "SET61.COM", "PAINT.COM",
                 "HOOK09.COM"]


class Context:
    def __init__(self, dos_dir):
        self.dos = dos_dir
        with open(os.path.join(dos_dir, "KORVE.COM"), "rb") as f:
            self.image = f.read()
        self.texts = dict(TEXTS)
        self.texts[10] = notice_line(self.image)


def expect(cond, message):
    if not cond:
        raise AssertionError(message)


def expected_console(ctx, numbers, attr):
    """The screen after CLS (and PAINT attr) and the given texts from row 0."""
    s = Screen(attr)
    for n in numbers:
        s.write(ctx.texts[n], attr & 0x7F)
    return s


def resident_range(dump, who="KORVE"):
    block = dump.program_block(who)
    expect(block is not None, f"no memory block owned by {who} in the DOS memory chain: {dump.blocks}")
    psp, size = block
    expect(size == RESIDENT_PARAGRAPHS,
           f"{who} keeps {size} paragraphs resident, not {RESIDENT_PARAGRAPHS}")
    return psp * 16, (psp + size) * 16


def expect_vectors_kept(before, after, numbers, when):
    for n in numbers:
        expect(after.vectors[n] == before.vectors[n],
               f"INT {n:02X}h {when}: {vec(after.vectors[n])}, was {vec(before.vectors[n])}")


# ---- installation ----

# First starts: what runs before KORVE, the texts it must write, the screen attribute.
FIRST_START_CASES = [
    ("null INT 61h vector, as DOSBox has it", [], [8, 9, 10, 11, 12], 0x07),
    ("INT 61h held by a handler that leaves AX alone", ["SET61"], [7, 8, 9, 10, 11, 12], 0x07),
    ("attribute under the cursor has the blink bit", ["PAINT 9E"], [8, 9, 10, 11, 12], 0x9E),
]


def check_first_start(ctx):
    for name, pre, texts, attr in FIRST_START_CASES:
        lines = ["CLS"] + pre + ["SYSDUMP BEFORE.TXT", "KORVE"]
        lines += errorlevel_lines("STATUS.TXT", "S")
        lines += ["SCRDUMP FIRST.SCR", "SYSDUMP AFTER.TXT"]
        box = run_batch(ctx.dos, INSTALL_TOOLS, lines)
        with box:
            where = f"[{name}]"
            got = Screen.from_dump(box.read("FIRST.SCR"))
            diff = screen_diff(got, expected_console(ctx, texts, attr))
            expect(not diff, f"{where} console texts differ:\n{diff}")
            status = box.text("STATUS.TXT")
            expect(status == "0", f"{where} exit status {status}, want 0")
            before = SysDump(box.text("BEFORE.TXT"))
            after = SysDump(box.text("AFTER.TXT"))
            lo, hi = resident_range(after)
            for n in (0x08, 0x09, 0x61):
                v = after.vectors[n]
                expect(lo <= linear(v) < hi,
                       f"{where} INT {n:02X}h is {vec(v)}, outside the resident manager "
                       f"({lo:05X}h..{hi:05X}h)")
            others = [n for n in range(256) if n not in (0x08, 0x09, 0x61)]
            expect_vectors_kept(before, after, others, f"after the start {where}")


def check_second_start(ctx):
    # HOOK09 puts a keyboard utility in front of the manager; the second start's
    # presence test must put the manager's keyboard handler back in front.
    lines = ["CLS", "KORVE", "SYSDUMP FIRST.TXT", "HOOK09", "CLS", "SYSDUMP BEFORE.TXT", "KORVE"]
    lines += errorlevel_lines("STATUS.TXT", "S")
    lines += ["SCRDUMP SECOND.SCR", "SYSDUMP AFTER.TXT"]
    box = run_batch(ctx.dos, INSTALL_TOOLS, lines)
    with box:
        got = Screen.from_dump(box.read("SECOND.SCR"))
        diff = screen_diff(got, expected_console(ctx, [4, 5, 6], 0x07))
        expect(not diff, f"second start: console texts differ:\n{diff}")
        status = box.text("STATUS.TXT")
        expect(status == "1", f"second start: exit status {status}, want 1")
        first = SysDump(box.text("FIRST.TXT"))
        before = SysDump(box.text("BEFORE.TXT"))
        after = SysDump(box.text("AFTER.TXT"))
        hook = before.program_block("HOOK09")
        expect(hook is not None and before.vectors[0x09][0] == hook[0],
               f"HOOK09 did not take INT 09h (it is {vec(before.vectors[0x09])})")
        expect(after.vectors[0x09] == first.vectors[0x09],
               f"second start: INT 09h is {vec(after.vectors[0x09])}, not the resident keyboard "
               f"handler {vec(first.vectors[0x09])}")
        others = [n for n in range(256) if n != 0x09]
        expect_vectors_kept(before, after, others, "after the second start")
        expect(after.program_block("KORVE") is not None and len(
            [b for b in after.blocks if b[3] == "KORVE"]) == 1,
            "second start: a second copy of KORVE stayed in memory")


GROUPS = {
    "install": [check_first_start, check_second_start],
}


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--dos", help="folder with KORVE.COM and the test clients")
    ap.add_argument("groups", nargs="+", choices=sorted(GROUPS))
    args = ap.parse_args(argv)
    from dosbox import find_dos_dir
    ctx = Context(find_dos_dir(args.dos))
    failed = 0
    for g in args.groups:
        for check in GROUPS[g]:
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
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
