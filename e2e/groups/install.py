"""Installation: the first start's texts byte for byte, its vectors and its
resident block, in three settings; the second start beside a resident copy."""

from expect import Screen, SysDump, screen_diff, vec
from groups.common import expect, expect_inside, expect_vectors_kept, expected_console, resident_range
from runner import errorlevel_lines

EMULATORS = ("dosbox", "dosboxx")

TOOLS = ["KORVE.COM", "SCRDUMP.COM", "SYSDUMP.COM", "PUT.COM", "SET61.COM", "PAINT.COM", "HOOK09.COM"]

# First starts: what runs before KORVE, the texts it must write, the screen attribute.
# Both emulators start with a null INT 61h vector, so a plain start is the null case.
FIRST_START_CASES = [
    ("null INT 61h vector, as the emulator has it", [], [8, 9, 10, 11, 12], 0x07),
    ("INT 61h held by a handler that leaves AX alone", ["SET61"], [7, 8, 9, 10, 11, 12], 0x07),
    ("attribute under the cursor has the blink bit", ["PAINT 9E"], [8, 9, 10, 11, 12], 0x9E),
]


def check_first_start(ctx):
    for name, pre, texts, attr in FIRST_START_CASES:
        lines = ["CLS"] + pre + ["SYSDUMP BEFORE.TXT", "KORVE"]
        lines += errorlevel_lines("STATUS.TXT", "S")
        lines += ["SCRDUMP FIRST.SCR", "SYSDUMP AFTER.TXT"]
        with ctx.batch(TOOLS, lines) as box:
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
                expect_inside(after.vectors[n], lo, hi, f"{where} INT {n:02X}h")
            others = [n for n in range(256) if n not in (0x08, 0x09, 0x61)]
            expect_vectors_kept(before, after, others, f"after the start {where}")


def check_second_start(ctx):
    # HOOK09 puts a keyboard utility in front of the manager; the second start's
    # presence test must put the manager's keyboard handler back in front.
    lines = ["CLS", "KORVE", "SYSDUMP FIRST.TXT", "HOOK09", "CLS", "SYSDUMP BEFORE.TXT", "KORVE"]
    lines += errorlevel_lines("STATUS.TXT", "S")
    lines += ["SCRDUMP SECOND.SCR", "SYSDUMP AFTER.TXT"]
    with ctx.batch(TOOLS, lines) as box:
        got = Screen.from_dump(box.read("SECOND.SCR"))
        status = box.text("STATUS.TXT")
        first = SysDump(box.text("FIRST.TXT"))
        before = SysDump(box.text("BEFORE.TXT"))
        after = SysDump(box.text("AFTER.TXT"))
        diff = screen_diff(got, expected_console(ctx, [4, 5, 6], 0x07))
        expect(not diff, f"second start: console texts differ:\n{diff}")
        expect(status == "1", f"second start: exit status {status}, want 1")
        hook = before.program_block("HOOK09")
        expect(hook is not None and before.vectors[0x09][0] == hook[0],
               f"HOOK09 did not take INT 09h (it is {vec(before.vectors[0x09])})")
        expect(after.vectors[0x09] == first.vectors[0x09],
               f"second start: INT 09h is {vec(after.vectors[0x09])}, not the resident keyboard "
               f"handler {vec(first.vectors[0x09])}")
        others = [n for n in range(256) if n != 0x09]
        expect_vectors_kept(before, after, others, "after the second start")
        korves = [b for b in after.blocks if b[3] == "KORVE" and b[1] == b[0] + 1]
        expect(len(korves) == 1, f"second start: {len(korves)} copies of KORVE own memory")


def check_graphics_scroll(ctx):
    """In mode 12h from the bottom row the texts go through the BIOS and the
    screen scrolls with INT 10h 06h: the lines that scroll in are blank, in
    the background colour, not a band in the texts' colour."""
    lines = ["GFX SET", "KORVE"] + errorlevel_lines("STATUS.TXT", "S") + ["GFX READ PIX.TXT"]
    with ctx.batch(["KORVE.COM", "GFX.COM", "PUT.COM"], lines) as box:
        status = box.text("STATUS.TXT")
        lit = {}
        for line in box.text("PIX.TXT").splitlines():
            _, row, count = line.split()
            lit[int(row, 16)] = int(count, 16)
    expect(status == "0", f"mode 12h: exit status {status}, want 0")
    expect(sorted(lit) == list(range(23, 30)), f"mode 12h: rows read {sorted(lit)}")
    # Text 8 opens with a line end, text 12 closes with one: rows 24 to 28
    # hold the five lines, rows 23 and 29 scrolled in blank.
    blank = [r for r in (23, 29) if lit[r] != 0]
    expect(not blank, f"mode 12h: rows {blank} scrolled in with {[lit[r] for r in blank]} lit pixels, want 0")
    dark = [r for r in range(24, 29) if lit[r] == 0]
    expect(not dark, f"mode 12h: rows {dark} hold no text")


CHECKS = [check_first_start, check_second_start, check_graphics_scroll]
