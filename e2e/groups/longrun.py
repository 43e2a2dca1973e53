"""A long run on DOSBox-X in turbo mode: 72,000 timer interrupts (six
emulated minutes) in some twenty seconds, across the carry of tick_count
into its high word at 65,536. Every read, by function 1 and through the
pointer, is at least the one before and at most a count or two beyond it;
the BIOS tick count moves exactly once every 11 counts; and the BIOS time
of day, measured against timer channel 2, runs slow by the 79 parts in
65615 (0.120 %) that passing on one interrupt in 11 at divisor 5965 gives."""

from expect import parse_lines
from groups.common import PIT_HZ, TIMER_DIVISOR, expect

EMULATORS = ("dosboxx",)

COUNTS = 72000
BIOS_DIVISOR = 65536
CHAIN_RATIO = 11
SLOWDOWN = 1 - BIOS_DIVISOR / (CHAIN_RATIO * TIMER_DIVISOR)   # 79/65615
SLOWDOWN_SLACK = 0.0001   # 0.01 points of a percent: emulator rounding, not the ratio


def check_longrun(ctx):
    lines = ["KORVE", f"LONGRUN LONG.TXT {COUNTS:X}"]
    with ctx.batch(["KORVE.COM", "PUT.COM", "LONGRUN.COM"], lines, bound=240.0, turbo=True) as box:
        text = box.text("LONG.TXT")
        v = {k: [int(x, 16) for x in f] for k, f in parse_lines(text).items()}
        expect(all(k in v for k in ("START", "END", "STEP", "CARRY", "BIOSOFF", "EDGES", "EDGE1", "EDGEN")),
               f"LONGRUN's report is incomplete:\n{text}")
        reads, ticks, _, clocks = v["END"]
        expect(ticks >= COUNTS, f"the run ended at tick_count {ticks}, before {COUNTS}")
        max_step, backs, back_prev, back_new = v["STEP"]
        expect(backs == 0, f"{backs} reads went backwards, first {back_prev:X}h then {back_new:X}h")
        expect(max_step <= 2, f"two reads in a row {max_step} counts apart")
        f1lo, f1hi, plo, phi = v["CARRY"]
        for way, lo, hi in (("function 1", f1lo, f1hi), ("the pointer", plo, phi)):
            expect(lo <= 0xFFFF and 0x10000 <= hi <= lo + 2,
                   f"across the carry {way} read {lo:X}h, then {hi:X}h")
        off_count, off_ticks, off_bios = v["BIOSOFF"]
        expect(off_count == 0, f"{off_count} samples off one BIOS tick per {CHAIN_RATIO} counts, first at "
                               f"tick_count {off_ticks} with the BIOS count at {off_bios}")
        edges = v["EDGES"][0]
        want_edges = ticks // CHAIN_RATIO - v["START"][0] // CHAIN_RATIO
        expect(abs(edges - want_edges) <= 1, f"{edges} BIOS ticks in {ticks} counts, want {want_edges}")
        (c1, t1, b1), (cn, tn, bn) = v["EDGE1"], v["EDGEN"]
        span = cn - c1
        bios = bn - b1
        slowdown = 1 - bios * BIOS_DIVISOR / span
        expect(abs(slowdown - SLOWDOWN) < SLOWDOWN_SLACK,
               f"the BIOS time of day runs {slowdown * 100:+.4f} % slow against channel 2, "
               f"want {SLOWDOWN * 100:.4f} %")
        ctx.note(f"longrun: {ticks} timer interrupts ({clocks / PIT_HZ:.1f} s emulated), {reads} reads, "
                 f"largest step {max_step}; across the carry {f1lo:X}h -> {f1hi:X}h (function 1), "
                 f"{plo:X}h -> {phi:X}h (pointer); {bios} BIOS ticks in {span} channel 2 clocks: the time of "
                 f"day {slowdown * 100:.4f} % slow (79/65615 = {SLOWDOWN * 100:.4f} %), "
                 f"{span / bios:.2f} clocks a BIOS tick")


CHECKS = [check_longrun]
