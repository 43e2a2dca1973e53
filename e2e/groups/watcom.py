"""The kit built by Open Watcom for 16-bit DOS, under real DOS: the C client
of korve.h (tests/clients/bcccli.c) in the tiny (WCLIT.COM), small
(WCLIS.EXE) and large (WCLIL.EXE) models beside the gcc build of the same
source (C89CLI.COM), with the count running and stopped; the writes client
(kitwr.c: WWRT, WWRS, WWRL beside WRC89); and the reference's first client
as wcl and owcc build it in each model; the kit's example by g++ and
by wcl (tiny, small, large); the stamps, the tick hook, the pacer and
the kit's hook example by gcc and by wcl. The Watcom programs are
built only where Open Watcom is (configure says when it is not; the suite
then leaves this group out)."""

import re

from groups.common import RATE, expect, printed, printed_name, printed_text
from groups.hook import EXAMPLE_TEXT, values
from groups.hook import run_jobs as hook_jobs
from groups.kit import FIRST_WAIT, WAIT_TICKS, asm_lines, exact_ms

EMULATORS = ("dosbox", "dosboxx")

GCC_CLIENT = ("C89CLI", "C89CLI.COM")
WATCOM_CLIENTS = (("WCLIT", "WCLIT.COM"), ("WCLIS", "WCLIS.EXE"), ("WCLIL", "WCLIL.EXE"))
CLIENTS = (GCC_CLIENT,) + WATCOM_CLIENTS


def client_runs(ctx, clients, before, when_tags):
    """Batch lines that run each client after `before`; {(prog, when): kept name}."""
    names, lines = {}, []
    for when, head in enumerate(before):
        lines += head
        for i, (prog, _) in enumerate(clients):
            name = f"W{when_tags}{when}{i}.TXT"
            names[(prog, when)] = printed_name(ctx, name)
            lines += printed(ctx, prog, names[(prog, when)], f"W{when_tags}S{when}{i}.TXT", f"{when_tags}{when}{i}")
    return names, lines


def check_c_clients(ctx):
    """Without the manager each build says absent (status 1); with it each is
    present, reads the count by function 1 and by pointer, waits 20 ticks
    (DONE), measures the rate (class OK near 200.03 Hz) and gives the same
    pointers of functions 2, 4, 5 and 6 as the gcc build."""
    names, lines = client_runs(ctx, CLIENTS, ([], ["KORVE"]), "C")
    programs = ["KORVE.COM", "PUT.COM", "SCRDUMP.COM"] + [f for _, f in CLIENTS]
    with ctx.batch(programs, lines, bound=90.0) as box:
        out = {k: printed_text(box, n) for k, n in names.items()}
        status = {(p, w): box.text(f"WCS{w}{i}.TXT") for i, (p, _) in enumerate(CLIENTS) for w in (0, 1)}
    gcc_pointers = None
    for prog, _ in CLIENTS:
        absent, text = out[(prog, 0)], out[(prog, 1)]
        expect(absent == "INSTALLED 00000000\r\n" and status[(prog, 0)] == "1",
               f"{prog} without the manager: {absent!r}, status {status[(prog, 0)]}")
        expect(status[(prog, 1)] == "0", f"{prog} with the manager ended with status {status[(prog, 1)]}:\n{text}")
        named, pointers, _ = asm_lines(text)
        expect(named.get("INSTALLED") == ["00000001"] and named.get("PRESENT") == ["0000FFFF"],
               f"{prog}'s presence lines:\n{text}")
        f1, t0, t1 = (int(named[n][0], 16) for n in ("F1", "T0", "T1"))
        expect(f1 <= t0 <= t1, f"{prog}: F1 {f1:X}h, T0 {t0:X}h, T1 {t1:X}h out of order")
        expect(named.get("RESULT") == ["00000000"], f"{prog}: the wait ended {named.get('RESULT')}, not DONE")
        expect(WAIT_TICKS <= t1 - t0 <= WAIT_TICKS + 1, f"{prog}: the wait for {WAIT_TICKS} ticks took {t1 - t0}")
        expect(int(named["E"][0], 16) == t1 - t0, f"{prog}: korve_elapsed gave {named['E']}, T1 - T0 {t1 - t0}")
        chz = int(named["CHZ"][0], 16)
        expect(named.get("RATE") == ["00000000"] and abs(chz / 100 - RATE) < 0.1,
               f"{prog}: the rate check gave class {named.get('RATE')} at {chz / 100:.2f} Hz, want 0 at {RATE:.2f}")
        expect([p[0] for p in pointers] == [2, 4, 5, 6]
               and [p[1].split(":")[1] for p in pointers] == ["0008", "0016", "001A", "000C"]
               and len({p[1].split(":")[0] for p in pointers}) == 1,
               f"{prog}: functions 2, 4, 5, 6 gave {pointers}")
        if gcc_pointers is None:
            gcc_pointers = pointers
        expect(pointers == gcc_pointers, f"{prog}: pointers {pointers}, the gcc build's {gcc_pointers}")
        ctx.note(f"{prog} measured {chz / 100:.2f} Hz")


def check_stopped_count(ctx):
    """INT 08h given back to the BIOS's handler (GIVE08): each build's wait
    ends STALLED with the count unchanged, and its rate check says stopped
    (class 3, 0 Hz), as the gcc build's does."""
    names, lines = client_runs(ctx, CLIENTS, (["KORVE", "GIVE08"],), "S")
    programs = ["KORVE.COM", "PUT.COM", "SCRDUMP.COM", "GIVE08.COM"] + [f for _, f in CLIENTS]
    with ctx.batch(programs, lines, bound=90.0) as box:
        out = {k: printed_text(box, n) for k, n in names.items()}
        status = {p: box.text(f"WSS0{i}.TXT") for i, (p, _) in enumerate(CLIENTS)}
    for prog, _ in CLIENTS:
        text = out[(prog, 0)]
        named, _, _ = asm_lines(text)
        expect(status[prog] == "0" and named.get("INSTALLED") == ["00000001"],
               f"{prog} on a stopped count: status {status[prog]}\n{text}")
        expect(named.get("RESULT") == ["00000001"] and named.get("E") == ["00000000"],
               f"{prog}'s wait on a stopped count:\n{text}")
        expect(named.get("RATE") == ["00000003"] and named.get("CHZ") == ["00000000"],
               f"{prog}'s rate check on a stopped count:\n{text}")


WRITERS = (("WRC89", "WRC89.COM"), ("WWRT", "WWRT.COM"), ("WWRS", "WWRS.EXE"), ("WWRL", "WWRL.EXE"))
WRITES = {"POKE": ["1234"], "POKEAT": ["5678"], "TAKE": ["0001"], "FLAG1": ["0000"], "TAKEAT": ["0001"],
          "FLAG2": ["0000"]}


def check_writes(ctx):
    """kitwr's job K by gcc and by Watcom (tiny, small, large): each poke
    reads back, each take of a set pause flag answers 1 and leaves it 0."""
    names, lines = client_runs(ctx, [(f"{p} K", f) for p, f in WRITERS], (["KORVE"],), "W")
    programs = ["KORVE.COM", "PUT.COM", "SCRDUMP.COM"] + [f for _, f in WRITERS]
    with ctx.batch(programs, lines, bound=60.0) as box:
        out = {k: printed_text(box, n) for k, n in names.items()}
        status = {p: box.text(f"WWS0{i}.TXT") for i, (p, _) in enumerate(WRITERS)}
    for prog, _ in WRITERS:
        text = out[(f"{prog} K", 0)]
        named = {f[0]: f[1:] for f in (l.split() for l in text.splitlines()) if f}
        expect(status[prog] == "0" and all(named.get(k) == v for k, v in WRITES.items()),
               f"{prog} K: status {status[prog]}\n{text}")


FIRST = tuple((f"FIRST{d}{m}", f"FIRST{d}{m}.{'COM' if m == 'T' else 'EXE'}") for d in "WO" for m in "TSCML")


def check_first_clients(ctx):
    """FIRST.C by wcl and by owcc in each model: without the
    manager it says so (status 1); with it a wait for at least 500 ms takes
    102 ticks (103 when a tick falls between the reads around it)."""
    names, lines = client_runs(ctx, FIRST, ([], ["KORVE"]), "F")
    programs = ["KORVE.COM", "PUT.COM", "SCRDUMP.COM"] + [f for _, f in FIRST]
    with ctx.batch(programs, lines, bound=90.0) as box:
        out = {k: printed_text(box, n) for k, n in names.items()}
        status = {(p, w): box.text(f"WFS{w}{i}.TXT") for i, (p, _) in enumerate(FIRST) for w in (0, 1)}
    for prog, _ in FIRST:
        expect(out[(prog, 0)] == "KORVE is not resident.\r\n" and status[(prog, 0)] == "1",
               f"{prog} without the manager: {out[(prog, 0)]!r}, status {status[(prog, 0)]}")
        text = out[(prog, 1)]
        expect(status[(prog, 1)] == "0", f"{prog} with the manager ended with status {status[(prog, 1)]}: {text!r}")
        found = re.fullmatch(re.escape(FIRST_WAIT).replace(r"\{\}", "([0-9]+)"), text)
        expect(found is not None, f"{prog} printed {text!r}")
        ticks, ms = (int(v) for v in found.groups())
        expect(ticks in (102, 103) and ms == exact_ms(ticks), f"{prog}: the wait took {ticks} ticks, {ms} ms")


EXAMPLES = (("EXAMPLE", "EXAMPLE.COM"), ("EXWT", "EXWT.COM"), ("EXWS", "EXWS.EXE"), ("EXWL", "EXWL.EXE"))


def check_examples(ctx):
    """The kit's example by g++ and by Watcom (tiny, small, large), with the
    manager: the same lines but for the numbers (the count, the rate's last
    digits), the rate 200.03 Hz "as KORVE sets it"."""
    names, lines = client_runs(ctx, EXAMPLES, (["KORVE"],), "E")
    programs = ["KORVE.COM", "PUT.COM", "SCRDUMP.COM"] + [f for _, f in EXAMPLES]
    with ctx.batch(programs, lines, bound=60.0) as box:
        out = {k: printed_text(box, n) for k, n in names.items()}
        status = {p: box.text(f"WES0{i}.TXT") for i, (p, _) in enumerate(EXAMPLES)}

    def shape(text):
        return [re.sub(r"[0-9]+", "#", line) for line in text.splitlines()]
    gcc = shape(out[("EXAMPLE", 0)])
    for prog, _ in EXAMPLES:
        text = out[(prog, 0)]
        expect(status[prog] == "0" and text.startswith("EXAMPLE: KORVE is resident.\r\n"),
               f"{prog}: status {status[prog]}\n{text}")
        rate = re.search(r"timer rate: +([0-9.]+) Hz, as KORVE sets it", text)
        expect(rate is not None and abs(float(rate.group(1)) - RATE) < 0.1, f"{prog}'s rate line:\n{text}")
        expect(shape(text) == gcc, f"{prog} printed other lines than the g++ build:\n{text}")


STAMPERS = (("STAMPG P", "STAMPG.COM"), ("WSTMT P", "WSTMT.COM"), ("WSTMS P", "WSTMS.EXE"),
            ("WSTML P", "WSTML.EXE"))


def check_stamps(ctx):
    """The stamps' job P by gcc and by Watcom (tiny, small, large) with the
    manager: the same answer whether this emulator's timer gives the phase
    (KNOWN), 20 stamps in order that never go backwards, each phase below
    5965 clocks, and korve_stamp_us from the first to the last at least
    the ticks between them make."""
    names, lines = client_runs(ctx, STAMPERS, (["KORVE"],), "T")
    programs = ["KORVE.COM", "PUT.COM", "SCRDUMP.COM"] + [f for _, f in STAMPERS]
    with ctx.batch(programs, lines, bound=60.0) as box:
        out = {k: printed_text(box, n) for k, n in names.items()}
        status = {p: box.text(f"WTS0{i}.TXT") for i, (p, _) in enumerate(STAMPERS)}
    known = {}
    for prog, _ in STAMPERS:
        text = out[(prog, 0)]
        rows = [line.split() for line in text.splitlines() if line.strip()]
        stamps = [tuple(int(v, 16) for v in r[1:4]) for r in rows if r[0] == "S"]
        got = [r for r in rows if r[0] in ("KNOWN", "US")]
        expect(status[prog] == "0" and len(stamps) == 20 and [r[0] for r in got] == ["KNOWN", "US"],
               f"{prog}: status {status[prog]}\n{text}")
        known[prog] = got[0][1]
        expect(all(p < 5965 and k == int(known[prog], 16) for _, p, k in stamps),
               f"{prog}: a phase out of range or a stamp that disagrees with KNOWN:\n{text}")
        expect(all(a[:2] <= b[:2] for a, b in zip(stamps, stamps[1:])), f"{prog}: a stamp went backwards:\n{text}")
        us = int(got[1][1], 16)
        span = stamps[-1][0] - stamps[0][0]
        expect(us >= max(span - 1, 0) * 4999, f"{prog}: {us} us from the first stamp to the last, {span} ticks apart")
    expect(len(set(known.values())) == 1, f"whether the phase is known: {known}")
    ctx.note(f"stamps: phase known {known['STAMPG P']} on this emulator (gcc and Watcom alike)")


HOOKERS = (("HOOKG", "HOOKG.COM"), ("WHOOKT", "WHOOKT.COM"), ("WHOOKS", "WHOOKS.EXE"), ("WHOOKL", "WHOOKL.EXE"))
HOOK_TICKS = 500     # 2.5 s of the count for each rate run
PACE_FRAMES = 300    # 3 s of 2-tick frames


def check_hook(ctx):
    """The tick hook and the pacer by gcc and by Watcom (tiny, small,
    large): a hook every 4th tick over 500 ticks is called exactly on
    every 4th tick the hook saw, and those are the count's advance from
    install to removal; a pacer of 2 ticks over 300 frames of shorter work
    misses none and ends on the grid of its first deadline; the kit's
    hook example by Watcom says what the gcc build says."""
    jobs = [((p, "M"), f"{p} M 4 {HOOK_TICKS:X}") for p, _ in HOOKERS]
    jobs += [((p, "L"), f"{p} L 2 {PACE_FRAMES:X}") for p, _ in HOOKERS]
    jobs += [((p, "X"), p) for p in ("HOOK", "HOOKWT", "HOOKWS", "HOOKWL")]
    programs = [f for _, f in HOOKERS] + ["HOOK.COM", "HOOKWT.COM", "HOOKWS.EXE", "HOOKWL.EXE"]
    out = hook_jobs(ctx, jobs, programs, 150.0)
    for prog, _ in HOOKERS:
        text, status = out[(prog, "M")]
        v = values(text)
        expect(status == "0" and v.get("INSTALL") == 0 and v.get("REMOVE") == 0, f"{prog} M: status {status}\n{text}")
        seen = v["T1"] - v["T0"]
        expect(v["TICKS"] == seen >= HOOK_TICKS and v["CALLS"] == v["TICKS"] // 4 and v["SKIPPED"] == 0,
               f"{prog} M: {v['CALLS']} calls, {v['SKIPPED']} skipped, the hook saw {v['TICKS']} ticks, "
               f"the count advanced {seen}")
        ctx.note(f"{prog}: {v['CALLS']} hook calls in {v['TICKS']} ticks")
        text, status = out[(prog, "L")]
        v = values(text)
        expect(status == "0" and v.get("MISSED") == 0 and v.get("NEXT") == v.get("FIRST", 0) + 2 * PACE_FRAMES
               and v["END"] - (v["NEXT"] - 2) in (0, 1), f"{prog} L: status {status}\n{text}")
    for prog in ("HOOK", "HOOKWT", "HOOKWS", "HOOKWL"):
        text, status = out[(prog, "X")]
        found = re.search(EXAMPLE_TEXT, text)
        expect(status == "0" and found is not None, f"{prog}: status {status}: {text!r}")
        calls, ticks, skipped = (int(g) for g in found.groups())
        expect(ticks in (600, 601) and calls in (ticks // 4 - 1, ticks // 4) and skipped == 0,
               f"{prog}: {calls} calls in {ticks} ticks, {skipped} skipped")


CHECKS = [check_c_clients, check_stopped_count, check_writes, check_first_clients, check_examples, check_stamps,
          check_hook]
