"""The kit's tick hook and pacer under a real DOS, built by gcc (HOOKG.COM)
and bcc (HOOKB.COM) from one source, and the kit's example of a hook at
50 Hz (HOOK.COM, HOOKBC.COM): the routine runs on exactly every n-th tick
of the manager's count over a run (calls = ticks / n, the ticks the hook
saw = the count's advance between install and removal), and a pacer over
1000 frames of work shorter than its period ends on the deadline grid of
its start, the count after the last wait at the deadline before the
next."""

import re

from groups.common import expect, printed, printed_name, printed_text

EMULATORS = ("dosbox", "dosboxx")

PROGRAMS = ("HOOKG", "HOOKB")
RATE_TICKS = 500       # each rate run: 2.5 s of the count
PACE_PERIOD = 2
PACE_FRAMES = 1000     # 10 s


def values(text):
    """The client's "NAME hex" lines: {name: int}."""
    found = {}
    for line in text.splitlines():
        f = line.split()
        if len(f) == 2 and re.fullmatch(r"[0-9A-F]{8}", f[1]):
            found[f[0]] = int(f[1], 16)
    return found


def run_jobs(ctx, jobs, programs, bound):
    """Each (key, command line) of `jobs` after KORVE: what it printed and its status."""
    names, lines = {}, ["KORVE"]
    for i, (key, command) in enumerate(jobs):
        names[key] = printed_name(ctx, f"HK{i}.TXT")
        lines += printed(ctx, command, names[key], f"HKS{i}.TXT", f"H{i}")
    with ctx.batch(["KORVE.COM", "PUT.COM", "SCRDUMP.COM"] + list(programs), lines, bound=bound) as box:
        return {key: (printed_text(box, names[key]), box.text(f"HKS{i}.TXT"))
                for i, (key, _) in enumerate(jobs)}


def check_rate(ctx):
    """Every n-th tick exactly, n = 1, 4 (50 Hz) and 7, over 500 ticks."""
    jobs = [((p, n), f"{p} M {n:X} {RATE_TICKS:X}") for p in PROGRAMS for n in (1, 4, 7)]
    out = run_jobs(ctx, jobs, [p + ".COM" for p in PROGRAMS], 120.0)
    for (prog, n), (text, status) in out.items():
        v = values(text)
        expect(status == "0" and v.get("INSTALL") == 0 and v.get("REMOVE") == 0,
               f"{prog} n={n}: status {status}:\n{text}")
        seen = v["T1"] - v["T0"]
        expect(v["TICKS"] == seen and seen >= RATE_TICKS,
               f"{prog} n={n}: the hook saw {v['TICKS']} ticks, the count advanced {seen}:\n{text}")
        expect(v["CALLS"] == v["TICKS"] // n and v["SKIPPED"] == 0,
               f"{prog} n={n}: {v['CALLS']} calls, {v['SKIPPED']} skipped in {v['TICKS']} ticks")
        ctx.note(f"{prog} every {n}: {v['CALLS']} calls in {v['TICKS']} ticks of the count")


def check_pacer(ctx):
    """1000 frames of 2 ticks: no deadline missed, the last on the grid."""
    jobs = [(p, f"{p} L {PACE_PERIOD:X} {PACE_FRAMES:X}") for p in PROGRAMS]
    out = run_jobs(ctx, jobs, [p + ".COM" for p in PROGRAMS], 120.0)
    for prog, (text, status) in out.items():
        v = values(text)
        expect(status == "0" and "NEXT" in v, f"{prog}: status {status}:\n{text}")
        expect(v["FIRST"] - v["START"] in (PACE_PERIOD, PACE_PERIOD + 1),
               f"{prog}: first deadline {v['FIRST']} from a start at {v['START']}")
        expect(v["MISSED"] == 0, f"{prog}: {v['MISSED']} periods missed with work shorter than one")
        expect(v["NEXT"] == v["FIRST"] + PACE_PERIOD * PACE_FRAMES,
               f"{prog}: the last deadline {v['NEXT']} drifted from {v['FIRST']} + {PACE_PERIOD} * {PACE_FRAMES}")
        # END is read just after the last wait came back at its deadline.
        expect(v["END"] - (v["NEXT"] - PACE_PERIOD) in (0, 1),
               f"{prog}: the count after the last wait {v['END']}, the next deadline {v['NEXT']}")
        ctx.note(f"{prog}: {PACE_FRAMES} frames from {v['FIRST'] - PACE_PERIOD} ended at {v['END']}")


EXAMPLE_TEXT = r"The hook ran ([0-9]+) times in ([0-9]+) ticks, ([0-9]+) turns skipped; removed\."


def check_example(ctx):
    """The kit's example as gcc and bcc build it: 600 ticks of a 50 Hz hook."""
    jobs = [(p, p) for p in ("HOOK", "HOOKBC")]
    out = run_jobs(ctx, jobs, ["HOOK.COM", "HOOKBC.COM"], 60.0)
    for prog, (text, status) in out.items():
        found = re.search(EXAMPLE_TEXT, text)
        expect(status == "0" and found is not None, f"{prog}: status {status}: {text!r}")
        calls, ticks, skipped = (int(v) for v in found.groups())
        expect(ticks in (600, 601) and calls in (ticks // 4 - 1, ticks // 4) and skipped == 0,
               f"{prog}: {calls} calls in {ticks} ticks, {skipped} skipped")
        ctx.note(f"{prog}: {found.group(0)}")


CHECKS = [check_rate, check_pacer, check_example]
