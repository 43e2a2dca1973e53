"""The kit's stamps under a real DOS: what each emulator's timer gives for
the phase (the read-back command's bytes and the stamps' answer), and a
10 s interval measured by stamps against the host's clock."""

import time

from groups.common import expect

EMULATORS = ("dosbox", "dosboxx")

N = 5965
PIT_HZ = 1193182


def lines(text):
    """TSTAMP's lines as (name, [numbers])."""
    return [(f[0], [int(x, 16) for x in f[1:]]) for f in (l.split() for l in text.splitlines()) if f]


def check_phase(ctx):
    with ctx.batch(["KORVE.COM", "PUT.COM", "TSTAMP.COM"], ["KORVE", "TSTAMP TSTAMP.TXT"]) as box:
        text = box.text("TSTAMP.TXT")
    rows = lines(text)
    named = dict(rows)
    stamps = [v for n, v in rows if n == "S"]
    expect(len(stamps) == 16, f"TSTAMP wrote {len(stamps)} stamps:\n{text}")
    ctx.note("read-back bytes " + "; ".join(" ".join(f"{b:02X}" for b in v) for n, v in rows if n == "RB"))
    known = named["KNOWN"][0]
    ctx.note(f"phase known {known}, smallest step {named['STEP'][0]} clocks, latch after {named['L'][0]:04X}")
    expect(all(s[2] == known for s in stamps), f"the stamps disagree on the phase:\n{text}")
    expect(named["L"][0] < N, f"channel 0 after the stamps reads {named['L'][0]:04X}h: flip-flop turned\n{text}")
    # Mode 3 by twos: each half runs the count from 5964 down, so a high
    # output with a count below half and a low one above half both show; a
    # counter that runs the whole period down by ones shows neither.
    halves = [v for n, v in rows if n == "H"]
    expect(len(halves) == 64, f"TSTAMP wrote {len(halves)} read-backs:\n{text}")
    if known:
        by_twos = any(s & 0x80 and c < N // 2 for s, c in halves) and any(not s & 0x80 and c > N // 2 + 1
                                                                          for s, c in halves)
        expect(by_twos, f"the read-backs do not show mode 3 by twos:\n{text}")
        expect(all(s & 0x3F == 0x36 and c % 2 == 0 and c < N for s, c in halves),
               f"a read-back with another status or count:\n{text}")
    back, worst = named["BACK"]
    ctx.note(f"20000 stamps over {named['SPAN'][0]} clocks: {back} went backwards (by up to {worst} clocks)")
    expect(back == 0, f"{back} of 20000 stamps went backwards, by up to {worst} clocks")
    if known:
        # Interrupts off across an edge: the pending IRQ 0 (OCW3's request
        # register) counts the tick, so the stamps go on without a step back.
        off_back, off_ticks, off_clocks = named["OFF"]
        ctx.note(f"interrupts off across an edge: {off_back} back, {off_ticks} tick, {off_clocks} clocks")
        expect(off_back == 0 and off_ticks == 1 and off_clocks >= N,
               f"stamps with interrupts off across an edge: {off_back} went back, ticks moved {off_ticks}, "
               f"{off_clocks} clocks")
    last = None
    for t, p, k in stamps:
        expect(p < N and (k or p == 0), f"stamp {t:X} {p}: no phase a stamp can hold\n{text}")
        clocks = t * N + p
        expect(last is None or clocks >= last, f"a stamp went backwards:\n{text}")
        last = clocks
    return known


def check_interval(ctx):
    """10 s by stamps against the host's monotonic clock, between the two
    files the client writes around its stamps: within 0.1 %."""
    box = ctx.run(["KORVE.COM", "PUT.COM", "TSTAMP.COM"], bound=60.0)
    box.batch(["KORVE", "TSTAMP TSTAMP.TXT T"])
    box.start()
    seen = {}
    while len(seen) < 2:
        for name in ("T1.TXT", "T2.TXT"):
            if name not in seen and box.has(name):
                seen[name] = time.monotonic()
        if box.left() <= 0:
            box.fail(f"only {sorted(seen)} within the bound")
        time.sleep(0.001)
    box.finish()
    named = dict(lines(box.text("TSTAMP.TXT")))
    us = named["US"][0]
    host = (seen["T2.TXT"] - seen["T1.TXT"]) * 1e6
    ctx.note(f"stamps {us} us, host {host:.0f} us ({(us - host) / host * 100:+.3f} %), phase known {named['KNOWN'][0]}")
    expect(us >= 10_000_000, f"the stamps say {us} us")
    expect(abs(us - host) <= host * 0.001, f"stamps {us} us against the host's {host:.0f} us")


CHECKS = [check_phase, check_interval]
