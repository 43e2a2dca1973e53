"""The start on a processor below the 386, on DOSBox-X's 8086 and 286 cores:
the warning (texts 1 to 3) at the cursor, exit status 2, and nothing left
behind: no vector changed, no memory kept, the timer as it was.

The test clients are 386 code, so this run uses only AID86 (8086 code) and
the shell's own commands."""

from expect import Screen, screen_diff
from groups.common import TIMER_DIVISOR, expect, expected_console
from runner import errorlevel_lines

EMULATORS = ("dosboxx",)

# (processor, DOSBox-X cputype). cycles=fixed 3000: roughly an AT's speed.
PROCESSORS = [("8086", "8086"), ("80286", "286")]


def parse_vectors(data):
    """AID86 V: (its PSP segment, 256 vectors as (segment, offset), memory blocks
    as (segment, kind, owner, paragraphs, name))."""
    psp = data[0] | data[1] << 8
    vectors = []
    for n in range(256):
        off = data[2 + 4 * n] | data[3 + 4 * n] << 8
        seg = data[4 + 4 * n] | data[5 + 4 * n] << 8
        vectors.append((seg, off))
    blocks = []
    at = 2 + 1024
    while at + 18 <= len(data):
        seg = data[at] | data[at + 1] << 8
        head = data[at + 2:at + 18]
        name = head[8:16].split(b"\0")[0].decode("latin1")
        blocks.append((seg, chr(head[0]), head[1] | head[2] << 8, head[3] | head[4] << 8, name))
        at += 18
    return psp, vectors, blocks


def timer_max(data):
    """AID86 T: (highest channel 0 count seen, reads)."""
    return data[0] | data[1] << 8, data[2] | data[3] << 8


def check_old_processors(ctx):
    lines = ["CLS", "AID86 V BEFORE.VEC", "AID86 T BEFORE.TIM", "KORVE"]
    lines += errorlevel_lines("STATUS.TXT", "S", writer="ECHO {n}>{file}")
    lines += ["AID86 S START.SCR", "AID86 V AFTER.VEC", "AID86 T AFTER.TIM"]
    for name, cputype in PROCESSORS:
        where = f"[{name}]"
        with ctx.batch(["KORVE.COM", "AID86.COM"], lines, bound=60.0, cputype=cputype, cycles=3000) as box:
            got = Screen.from_dump(box.read("START.SCR"))
            diff = screen_diff(got, expected_console(ctx, [1, 2, 3], 0x07))
            expect(not diff, f"{where} the screen after KORVE:\n{diff}")
            status = box.text("STATUS.TXT").strip()
            expect(status == "2", f"{where} exit status {status}, want 2")
            psp0, vectors0, blocks0 = parse_vectors(box.read("BEFORE.VEC"))
            psp1, vectors1, blocks1 = parse_vectors(box.read("AFTER.VEC"))
            changed = [f"INT {n:02X}h {vectors0[n][0]:04X}:{vectors0[n][1]:04X} -> "
                       f"{vectors1[n][0]:04X}:{vectors1[n][1]:04X}"
                       for n in range(256) if vectors0[n] != vectors1[n]]
            expect(not changed, f"{where} vectors changed across the start: " + ", ".join(changed))
            expect(blocks1 and blocks1[-1][1] == "Z", f"{where} the DOS memory chain does not end: {blocks1}")
            expect(psp1 == psp0 and blocks1 == blocks0,
                   f"{where} memory after the start: the next program at {psp1:04X}h (before {psp0:04X}h), "
                   f"blocks {blocks1}, before {blocks0}")
            for when in ("BEFORE", "AFTER"):
                highest, reads = timer_max(box.read(f"{when}.TIM"))
                expect(reads > 100 and highest > TIMER_DIVISOR,
                       f"{where} {when.lower()} KORVE channel 0 counted from at most {highest} in {reads} reads: "
                       f"not the BIOS's divisor")
        ctx.note(f"{name}: warning, status 2, vectors, memory and timer as before")


CHECKS = [check_old_processors]
