"""The start in a memory block too small to hold it. BLKRUN makes a free block
of n paragraphs, the largest, between two blocks of its own (the one after
it a 64 KiB guard filled with a pattern), EXECs a program, which DOS loads
there, and reports the exit status, the memory chain and the guard. Every
size from one paragraph short of what the start-up needs down to below the
smallest block the emulator's DOS loads the file into; each size run once
with KORVE and once with a control program (QUIT, which ends at once on a
stack inside its PSP), so
that what DOS itself writes past a small block (DOSBox 0.74 puts SP at
FFFEh whatever the block) is told apart from what KORVE writes. Then the
exact size, where KORVE installs and keeps the block it was given."""

import os

from groups.common import expect, expected_console
from expect import Screen, screen_diff

EMULATORS = ("dosbox", "dosboxx")

SWEEP = 32          # sizes below the needed one, one paragraph apart
SMALL_BLOCK_STATUS = 3


def needed_paragraphs(dos_dir, image):
    """What the start-up needs from its PSP to the top of its stack, by the
    layout in KORVE.sym and the stack_length in the image."""
    syms = {}
    with open(os.path.join(dos_dir, "KORVE.sym")) as f:
        for line in f:
            parts = line.split()
            syms[parts[-1]] = int(parts[0], 16)
    data = syms["data_paragraph"] * 16 - 0x100          # the data segment's start in the file
    length = max(image[data + 6] | image[data + 7] << 8, 512)
    return syms["data_paragraph"] + syms["stack_base"] // 16 + length // 16 + 1


def parse_blk(text):
    """BLKRUN's lines as dicts of numbers, C as a list."""
    rows = []
    for line in text.splitlines():
        row = {"C": []}
        for field in line.split():
            key, value = field.split("=")
            if key == "C":
                row["C"].append(int(value, 16))
            else:
                row[key] = int(value, 16)
        rows.append(row)
    return rows


def check_small_block(ctx):
    """Every size from 1 to SWEEP paragraphs short, each beside the control
    program; then exactly the size needed."""
    need = needed_paragraphs(ctx.dos, ctx.image)
    sizes = [need - k for k in range(1, SWEEP + 1)]
    lines = ["CLS", f"BLKRUN {sizes[0]:X} KORVE.TXT KORVE.COM", "SCRDUMP SHORT.SCR"]
    for n in sizes[1:]:
        lines.append(f"BLKRUN {n:X} KORVE.TXT KORVE.COM")
    for n in sizes + [need]:
        lines.append(f"BLKRUN {n:X} CONTROL.TXT QUIT.COM")
    lines += ["CLS", f"BLKRUN {need:X} FIT.TXT KORVE.COM", "SCRDUMP FIT.SCR"]
    with ctx.batch(["KORVE.COM", "BLKRUN.COM", "QUIT.COM", "SCRDUMP.COM", "PUT.COM"], lines, bound=120.0) as box:
        korve = parse_blk(box.text("KORVE.TXT"))
        control = {r["N"]: r for r in parse_blk(box.text("CONTROL.TXT"))}
        fit = parse_blk(box.text("FIT.TXT"))
        short = Screen.from_dump(box.read("SHORT.SCR"))
        fit_screen = Screen.from_dump(box.read("FIT.SCR"))
    expect([r["N"] for r in korve] == sizes, f"BLKRUN reported sizes {[r['N'] for r in korve]}, want {sizes}")
    expect(len(control) == len(sizes) + 1, f"the control program ran in {len(control)} of {len(sizes) + 1} sizes")
    diff = screen_diff(short, expected_console(ctx, [14], 0x07))
    expect(not diff, f"one paragraph short ({sizes[0]}): the screen:\n{diff}")

    loaded = []
    for r in korve:
        n = r["N"]
        where = f"[{n} paragraphs, {need} needed]"
        expect(r["L"] == n, f"{where} the largest free block was {r['L']} paragraphs")
        expect(r["W"] == 1, f"{where} the memory chain is broken after KORVE: {r}")
        c = control[n]
        expect(c["E"] == 0, f"{where} the control program did not run: {c}")
        if r["E"] != 0:
            expect(r["E"] == 8, f"{where} the EXEC failed with error {r['E']}, not 8 (too little memory)")
            continue
        loaded.append(n)
        expect(r["S"] == SMALL_BLOCK_STATUS, f"{where} exit status word {r['S']:04X}h, want {SMALL_BLOCK_STATUS:04X}h")
        expect(r["O"] == 0, f"{where} the block is still owned ({r['O']:04X}h) after KORVE ended")
        expect((r["G"], r["C"]) == (c["G"], c["C"]),
               f"{where} KORVE changed {r['G']} words of the guard after its block (first at {r['C']}), "
               f"the control program (DOS's own writes) {c['G']} (at {c['C']})")
    expect(loaded, "DOS loaded KORVE into none of the blocks tried")
    smallest = min(loaded)
    expect(loaded == list(range(need - 1, smallest - 1, -1)),
           f"DOS loaded KORVE into {loaded}: not every size from {need - 1} down to {smallest}")
    expect(smallest > sizes[-1], f"DOS loaded KORVE even into {sizes[-1]} paragraphs: the sweep does not reach its limit")

    expect(len(fit) == 1, f"FIT.TXT: {fit}")
    r, c = fit[0], control[need]
    where = f"[exactly {need} paragraphs]"
    expect(r["E"] == 0 and r["S"] == 0x0300, f"{where} EXEC {r['E']}, exit status word {r['S']:04X}h, want resident, 0")
    expect(r["W"] == 1, f"{where} the memory chain is broken after KORVE: {r}")
    expect((r["G"], r["C"]) == (c["G"], c["C"]),
           f"{where} KORVE changed {r['G']} words of the guard (first at {r['C']}), DOS itself {c['G']} ({c['C']})")
    expect(r["O"] == r["B"] and r["K"] == need,
           f"{where} the block after the resident exit: owner {r['O']:04X}h, {r['K']} paragraphs; want "
           f"{r['B']:04X}h, all {need} it was given")
    diff = screen_diff(fit_screen, expected_console(ctx, [8, 9, 10, 11, 12], 0x07))
    expect(not diff, f"{where} the screen:\n{diff}")
    dos_own = f"{c['G']} words at PSP+{(c['U'] - c['B']) * 16 + c['C'][0]:X}h" if c["G"] else "nothing"
    ctx.note(f"start-up needs {need} paragraphs; DOS loads the {len(ctx.image)}-byte file into {smallest} "
             f"and up; {smallest}-{need - 1}: text 14, status 3, chain and guard intact "
             f"(DOS's own writes past the block: {dos_own}); {need}: installed, keeps {r['K']}")


def check_small_block_8086(ctx):
    """One paragraph short on DOSBox-X's 8086 core: the check and the
    message are 8086 code (SCRDUMP is not, so AID86 keeps the screen)."""
    need = needed_paragraphs(ctx.dos, ctx.image)
    lines = ["CLS", f"BLKRUN {need - 1:X} KORVE.TXT KORVE.COM", "AID86 S SHORT.SCR"]
    with ctx.batch(["KORVE.COM", "BLKRUN.COM", "AID86.COM", "PUT.COM"], lines, bound=60.0,
                   cputype="8086", cycles=3000) as box:
        rows = parse_blk(box.text("KORVE.TXT"))
        short = Screen.from_dump(box.read("SHORT.SCR"))
    expect(len(rows) == 1, f"KORVE.TXT: {rows}")
    r = rows[0]
    expect(r["E"] == 0 and r["S"] == SMALL_BLOCK_STATUS and r["W"] == 1 and r["G"] == 0,
           f"[8086, {need - 1} paragraphs] {r}")
    diff = screen_diff(short, expected_console(ctx, [14], 0x07))
    expect(not diff, f"[8086, {need - 1} paragraphs] the screen:\n{diff}")
    ctx.note(f"8086 core, {need - 1} paragraphs: text 14, status 3, chain and guard intact")


CHECKS = {"dosbox": [check_small_block], "dosboxx": [check_small_block, check_small_block_8086]}
