"""The timer: tick_count's rate against timer channel 2 in emulated time, and
the BIOS tick count moving exactly when tick_count reaches a multiple of 11."""

from groups.common import BIOS_TICKS_A_DAY, PIT_HZ, RATE, expect

EMULATORS = ("dosbox", "dosboxx")


def parse_samples(text):
    """TIMER's "S clocks ticks bios" lines as tuples of numbers."""
    return [tuple(int(x, 16) for x in l.split()[1:]) for l in text.splitlines() if l.startswith("S ")]


def check_timer(ctx):
    with ctx.batch(["KORVE.COM", "PUT.COM", "TIMER.COM"], ["KORVE", "TIMER TIMER.TXT"]) as box:
        samples = parse_samples(box.text("TIMER.TXT"))
        expect(len(samples) > 10, f"TIMER wrote {len(samples)} samples")
        clocks = samples[-1][0] - samples[0][0]
        expect(clocks >= 2 * PIT_HZ, f"TIMER measured only {clocks / PIT_HZ:.2f} s")
        # The BIOS tick count is the previous INT 08h handler's: it must move exactly
        # when tick_count reaches a multiple of 11, so bios - ticks // 11 never changes.
        base = None
        for c, ticks, bios in samples:
            if base is not None and bios < base[2]:
                bios += BIOS_TICKS_A_DAY
            offset = bios - ticks // 11
            if base is None:
                base = (offset, ticks, bios)
            expect(offset == base[0],
                   f"at tick_count {ticks} the BIOS count is {bios}: {offset - base[0]:+} against one "
                   f"BIOS tick per 11 counts since tick_count {base[1]}")
        # Rate in emulated time, between the first and the last BIOS tick seen.
        edges = samples[1:-1]
        expect(len(edges) >= 30, f"only {len(edges)} BIOS ticks in the measurement")
        dt = (edges[-1][0] - edges[0][0]) / PIT_HZ
        rate = (edges[-1][1] - edges[0][1]) / dt
        expect(abs(rate - RATE) < RATE * 0.002,
               f"tick_count advanced {rate:.2f} a second of emulated time, want {RATE:.2f}")
        ctx.note(f"timer: {rate:.3f} counts/s over {dt:.2f} s emulated, "
                 f"{len(edges)} BIOS ticks, one per 11 counts")


CHECKS = [check_timer]
