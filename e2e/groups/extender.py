"""32-bit clients of korve.h under DOS extenders: the kit's C test
clients as Open Watcom's wcl386 builds them for DOS/4GW (XCLI4, XWR4,
XWAIT4), PMODE/W (XCLIP, ...) and DOS/32A (XCLIA, ...), on the real
manager in real mode, against the gcc -m16 builds of the same sources
(C89CLI, WRC89, PMWAITG): presence and its near misses, pointers, ticks,
the bounded wait (DONE, and STALLED when the count stops), the rate
check, the pause flag's pokes and takes, 10 s of waits with every tick
counted, and the cost of an INT 61h call from protected mode."""

import re

from groups.common import RATE, PIT_HZ, expect, printed, printed_name, printed_text
from groups.kit import asm_lines

EMULATORS = ("dosbox", "dosboxx")

# wcl386 -bcl=... : the suffix of each program's name, the extender.
EXTENDERS = (("4", "DOS/4GW"), ("P", "PMODE/W"), ("A", "DOS/32A"))
# DOS/4GW's banner off; DOS4GW.EXE sits beside the programs on C:.
SETUP = ["SET DOS4G=QUIET"]
TOOLS = ["KORVE.COM", "PUT.COM", "SCRDUMP.COM", "DOS4GW.EXE", "SET61.COM", "KORVECHK.COM", "GIVE08.COM"]
WAIT_TICKS = 20                 # XCLI's wait
STANDARD_HZ = PIT_HZ / 65536    # the timer at divisor 0
D32A_WARNINGS = [f"DOS/32A warning (9003): real mode interrupt vector has been modified: INT {n}h"
                 for n in (23, 24)]


def split_warnings(text):
    """A client's lines and the DOS/32A warnings among them. DOS/32A's
    banner (through the BIOS: on the screen, never in a redirected file)
    is left out."""
    lines = text.splitlines()
    extender = [l for l in lines if l.startswith("DOS/32A") or l.endswith("by Narech K.")]
    warned = [l for l in extender if l.startswith("DOS/32A warning")]
    return "\n".join(l for l in lines if l not in extender), warned


def check_clients(ctx):
    """XCLI (bcccli.c) and XWR K (kitwr.c) under each extender beside
    their gcc builds: without the manager and with INT 61h held by a bare
    IRET (SET61) the side-effect-free test says absent (status 1); with it
    the same presence, the same pointers (the same segment), a wait of 20
    ticks that ends DONE, the rate check, and the pause flag's pokes and
    takes as the gcc build reads them. DOS/32A sets the timer to 18.2 Hz as
    it starts and leaves it so: its rate check says STANDARD, and so does
    KORVECHK after it, until KORVE is started again."""
    cli = ["C89CLI", "XCLI4", "XCLIP", "XCLIA"]
    names, lines = {}, list(SETUP)
    for tag, before in (("A", []), ("B", ["SET61"])):
        lines += before
        for i, prog in enumerate(cli):
            names[(prog, tag)] = printed_name(ctx, f"{prog[:2]}{prog[-1]}{tag}.TXT")
            lines += printed(ctx, prog, names[(prog, tag)], f"S{prog[-1]}{tag}.TXT", f"{tag}{i}")
    lines.append("KORVE")
    # The DOS/32A programs last: they leave the timer at 18.2 Hz.
    runs = ["C89CLI", "XCLI4", "XCLIP", "WRC89 K", "XWR4 K", "XWRP K", "XWRA K", "XCLIA", "KORVECHK",
            "KORVE", "KORVECHK"]
    for i, command in enumerate(runs):
        key = command.split()[0] + str(runs[:i].count(command))
        names[key] = printed_name(ctx, f"R{i:02d}.TXT")
        lines += printed(ctx, command, names[key], f"RS{i:02d}.TXT", f"R{i}")
    programs = TOOLS + ["C89CLI.COM", "WRC89.COM"] + [f"X{p}{x}.EXE" for p in ("CLI", "WR") for x, _ in EXTENDERS]
    with ctx.batch(programs, lines, bound=120.0) as box:
        out = {k: printed_text(box, n) for k, n in names.items()}
        status = {(p, t): box.text(f"S{p[-1]}{t}.TXT") for p in cli for t in "AB"}
        run_status = [box.text(f"RS{i:02d}.TXT") for i in range(len(runs))]

    for prog in cli:
        for tag, what in (("A", "without the manager"), ("B", "with INT 61h on a bare IRET")):
            text, _ = split_warnings(out[(prog, tag)])
            expect(text == "INSTALLED 00000000" and status[(prog, tag)] == "1",
                   f"{prog} {what}: {out[(prog, tag)]!r}, status {status[(prog, tag)]}")
    expect(all(s == "0" for s in run_status[:8]), f"exit statuses with the manager: {run_status}")

    ref, _ = split_warnings(out["C89CLI0"])
    ref_named, ref_pointers, _ = asm_lines(ref)
    for x, extender in EXTENDERS:
        prog = f"XCLI{x}"
        text, warned = split_warnings(out[prog + "0"])
        named, pointers, _ = asm_lines(text)
        for name in ("INSTALLED", "PRESENT", "RESULT"):
            expect(named.get(name) == ref_named.get(name),
                   f"{prog} ({extender}) {name} {named.get(name)}, C89CLI {ref_named.get(name)}:\n{text}")
        expect(pointers == ref_pointers, f"{prog} ({extender}) pointers {pointers}, C89CLI {ref_pointers}")
        f1, t0, t1 = (int(named[n][0], 16) for n in ("F1", "T0", "T1"))
        expect(f1 <= t0 <= t1 and WAIT_TICKS <= t1 - t0 <= WAIT_TICKS + 1
               and int(named["E"][0], 16) == t1 - t0,
               f"{prog} ({extender}): F1 {f1:X}h, T0 {t0:X}h, T1 {t1:X}h, E {named['E']}")
        chz = int(named["CHZ"][0], 16)
        want = (1, STANDARD_HZ) if x == "A" else (0, RATE)
        expect(int(named["RATE"][0], 16) == want[0] and abs(chz / 100 - want[1]) < 0.1,
               f"{prog} ({extender}): the rate check gave class {named['RATE']} at {chz / 100:.2f} Hz, "
               f"want {want[0]} at {want[1]:.2f}")
        # DOS/32A reports, as it ends, the real-mode vectors that function 0
        # set (DOS puts them back from the prefix after it).
        expect(warned == (D32A_WARNINGS if x == "A" else []), f"{prog} ({extender}) warned {warned}")
        ctx.note(f"{prog} ({extender}): the rate check measured {chz / 100:.2f} Hz")

    ref = out["WRC890"]
    expect(ref.split() == ["POKE", "1234", "POKEAT", "5678", "TAKE", "0001", "FLAG1", "0000",
                           "TAKEAT", "0001", "FLAG2", "0000"], f"WRC89 K: {ref!r}")
    for x, extender in EXTENDERS:
        text, warned = split_warnings(out[f"XWR{x}0"])
        expect(text.split() == ref.split() and not warned, f"XWR{x} K ({extender}): {out[f'XWR{x}0']!r}")

    after, again = out["KORVECHK0"], out["KORVECHK1"]
    expect(run_status[8] == "2" and re.search(r"counts at 18\.2[01] Hz instead of 200\.03 Hz", after),
           f"KORVECHK after the DOS/32A programs: status {run_status[8]}, {after!r}")
    found = re.search(r"counting at ([0-9.]+) Hz", again)
    expect(run_status[10] == "0" and found and abs(float(found[1]) - RATE) <= 0.05,
           f"KORVECHK after KORVE's second start: status {run_status[10]}, {again!r}")


def wait_lines(text):
    """PMWAIT's report: {name: number}."""
    f = text.split()
    return {f[i]: int(f[i + 1]) for i in range(0, len(f) - 1, 2)}


def check_waits(ctx):
    """PMWAIT under DOS/4GW and PMODE/W, and its gcc build: 10 s of waits of
    20 ticks (101 of them), every one DONE, the count against the BIOS's
    11 to 1 (KORVE counted every tick the extender took in protected mode
    and passed down); under DOS/32A, whose start sets the timer to 18.2
    Hz, 6 waits of 20 ticks, also 11 to 1. With INT 08h given back to the
    BIOS (GIVE08) each ends its first wait STALLED after 3 BIOS ticks.
    Then a pacer of 2 ticks over a twentieth of the waits' ticks in frames:
    none missed, the last deadline on the grid of the first.
    Figures: the calls of function 1 through the kit (DPMI 0300h), the
    reads through the pointer, and the INT 61h instructions that the host
    reflects itself, each counted over a tenth of the waits' ticks."""
    progs = [("PMWAITG", ""), ("XWAIT4", ""), ("XWAITP", ""), ("XWAITA", " 101")]
    names, lines = {}, list(SETUP) + ["KORVE"]
    for i, (prog, tail) in enumerate(progs):
        names[(prog, 0)] = printed_name(ctx, f"W{i}.TXT")
        lines += printed(ctx, prog + tail, names[(prog, 0)], f"WS{i}.TXT", f"W{i}")
    lines += ["KORVE", "GIVE08"]
    for i, (prog, _) in enumerate(progs):
        names[(prog, 1)] = printed_name(ctx, f"G{i}.TXT")
        lines += printed(ctx, prog, names[(prog, 1)], f"GS{i}.TXT", f"G{i}")
    programs = TOOLS + ["PMWAITG.COM"] + [f"XWAIT{x}.EXE" for x, _ in EXTENDERS]
    with ctx.batch(programs, lines, bound=200.0) as box:
        out = {k: printed_text(box, n) for k, n in names.items()}
        status = [box.text(f"{s}S{i}.TXT") for s in "WG" for i in range(len(progs))]
    expect(all(s == "0" for s in status), f"PMWAIT's exit statuses: {status}")
    figures = []
    for (prog, tail), who in zip(progs, ("gcc -m16", "DOS/4GW", "PMODE/W", "DOS/32A")):
        text, warned = split_warnings(out[(prog, 0)])
        w = wait_lines(text)
        total = int(tail) if tail else 2001
        waits = -(-total // 20)
        expect(w.get("WAITS") == waits and w.get("DONE") == waits and w.get("STALLED") == 0,
               f"{prog} ({who}): {text!r}")
        ticks, bios = w["TICKS"], w["BIOS"]
        expect(20 * waits <= ticks <= 20 * waits + 2, f"{prog} ({who}): {waits} waits of 20 took {ticks} ticks")
        # KORVE passes every 11th tick to the BIOS.
        expect(abs(ticks - 11 * bios) <= 11, f"{prog} ({who}): {ticks} ticks against {bios} BIOS ticks")
        # The pacer: frames of 2 ticks on the grid of its start, none missed.
        frames = total // 20
        expect(w.get("PACE") == frames and w.get("MISSED") == 0
               and 2 * frames <= w.get("PTICKS", -1) <= 2 * frames + 1, f"{prog} ({who}): the pacer gave {text!r}")
        hz = STANDARD_HZ if prog == "XWAITA" else RATE
        window_us = (total // 10) / hz * 1e6
        calls, reads = window_us / w["CALLS"], window_us / w["READS"]
        figure = f"{who}: {ticks} ticks, {bios} BIOS ticks; function 1 {calls:.1f} us, a read {reads:.2f} us"
        if "DIRECT" in w:
            figure += f", a reflected INT 61h {window_us / w['DIRECT'] - reads:.1f} us"
        figures.append(figure)

        stalled, _ = split_warnings(out[(prog, 1)])
        s = wait_lines(stalled)
        expect(s.get("WAITS") == 1 and s.get("STALLED") == 1 and s.get("TICKS") == 0
               and 2 <= s.get("BIOS", -1) <= 4, f"{prog} ({who}) after GIVE08: {stalled!r}")
    ctx.note("PMWAIT (emulated time): " + "; ".join(figures))


FIRST = ("FIRST4G", "FIRSTPW", "FIRSTO4G", "FIRSTOPW", "FIRST32A", "FIRSTO32")   # DOS/32A's last
EXAMPLES = ("EXAMPLE", "EXX4", "EXXP", "EXXA")   # the C++ example: g++, then wcl386 for each


def masked(text):
    """Output with its numbers (decimal, hexadecimal) as N."""
    return re.sub(r"\b[0-9A-F]*[0-9][0-9A-F]*\b", "N", text)
FIRST_WAIT = re.compile(r"A wait for at least 500 ms took ([0-9]+) ticks, ([0-9]+) ms\.")


def check_first(ctx):
    """The reference's first client as its wcl386 and owcc lines build it
    for each extender: "KORVE is not resident." (status 1) without the
    manager, the wait of 102 ticks (103 when a tick falls between the reads
    around it) and its milliseconds with it. The kit's C++ example by
    wcl386 (EXX4, EXXP, EXXA) prints what the g++ build prints."""
    names, lines = {}, list(SETUP)
    for when in (0, 1):
        if when:
            lines.append("KORVE")
        for i, prog in enumerate(FIRST):
            names[(prog, when)] = printed_name(ctx, f"F{when}{i}.TXT")
            lines += printed(ctx, prog, names[(prog, when)], f"FS{when}{i}.TXT", f"F{when}{i}")
    lines.append("KORVE")   # 200.03 Hz again after the DOS/32A programs
    for i, prog in enumerate(EXAMPLES):
        names[(prog, 2)] = printed_name(ctx, f"E{i}.TXT")
        lines += printed(ctx, prog, names[(prog, 2)], f"ES{i}.TXT", f"E{i}")
    programs = TOOLS + [p + ".EXE" for p in FIRST + EXAMPLES[1:]] + ["EXAMPLE.COM"]
    with ctx.batch(programs, lines, bound=120.0) as box:
        out = {k: split_warnings(printed_text(box, n))[0] for k, n in names.items()}
        status = {(p, w): box.text(f"FS{w}{i}.TXT") for i, p in enumerate(FIRST) for w in (0, 1)}
        status.update({(p, 2): box.text(f"ES{i}.TXT") for i, p in enumerate(EXAMPLES)})
    # The C++ example as the g++ build prints it, its numbers aside; under
    # DOS/32A (at 18.2 Hz, as it sets the timer) up to its rate line.
    ref = masked(out[("EXAMPLE", 2)]).split("\n")
    for prog in EXAMPLES[1:]:
        mine = masked(out[(prog, 2)]).split("\n")
        upto = len(ref) if prog != "EXXA" else ref.index(next(l for l in ref if l.startswith("timer rate:")))
        expect(status[(prog, 2)] == status[("EXAMPLE", 2)] == "0" and mine[:upto] == ref[:upto],
               f"{prog} printed {out[(prog, 2)]!r} (status {status[(prog, 2)]}); EXAMPLE {out[('EXAMPLE', 2)]!r}")
    for prog in FIRST:
        expect(out[(prog, 0)] == "KORVE is not resident." and status[(prog, 0)] == "1",
               f"{prog} without the manager: {out[(prog, 0)]!r}, status {status[(prog, 0)]}")
        found = FIRST_WAIT.fullmatch(out[(prog, 1)])
        expect(found is not None and status[(prog, 1)] == "0",
               f"{prog} with the manager: {out[(prog, 1)]!r}, status {status[(prog, 1)]}")
        ticks, ms = int(found[1]), int(found[2])
        expect(ticks in (102, 103) and ms == ticks * 5965000 // 1193182, f"{prog}: {ticks} ticks, {ms} ms")
        ctx.note(f"{prog} printed: {out[(prog, 1)]}")


def stamps_in(text):
    """A STAMP P run: {"KNOWN": k, "US": n} and its stamps as (ticks, phase, known)."""
    named, stamps = {}, []
    for f in (l.split() for l in text.splitlines()):
        if f and f[0] == "S":
            stamps.append(tuple(int(v, 16) for v in f[1:4]))
        elif f and f[0] in ("KNOWN", "US"):
            named[f[0]] = int(f[1], 16)
    return named, stamps


def check_stamps(ctx):
    """stampcli.c as wcl386 builds it (XSTMP) beside its gcc build (STAMPG):
    korve_stamp_us on its table of pairs gives the same lines; the machine
    gives the phase (KNOWN) as it does to the gcc build, and 20 stamps in a
    row never go backwards, under DOS/4GW and PMODE/W. Under DOS/32A the
    timer runs at divisor 0, where no phase is the manager's: the stamps
    say so (KNOWN 0) and fall back to whole ticks."""
    progs = ["STAMPG", "XSTMP4", "XSTMPP", "XSTMPA"]   # DOS/32A's last
    names, lines = {}, list(SETUP) + ["KORVE"]
    for i, prog in enumerate(progs):
        for job in "UP":
            names[(prog, job)] = printed_name(ctx, f"T{job}{i}.TXT")
            lines += printed(ctx, f"{prog} {job}", names[(prog, job)], f"TS{job}{i}.TXT", f"T{job}{i}")
    programs = TOOLS + ["STAMPG.COM"] + [f"XSTMP{x}.EXE" for x, _ in EXTENDERS]
    # U's 415 lines: whole in DOSBox's files, the screen's last rows where
    # DOSBox-X's programs print to the screen.
    with ctx.batch(programs, lines, bound=120.0) as box:
        out = {k: split_warnings(printed_text(box, n))[0] for k, n in names.items()}
    ref_known = stamps_in(out[("STAMPG", "P")])[0].get("KNOWN")
    expect(ref_known in (0, 1), f"STAMPG P: {out[('STAMPG', 'P')]!r}")
    for prog, who in zip(progs[1:], ("DOS/4GW", "PMODE/W", "DOS/32A")):
        expect(out[(prog, "U")] == out[("STAMPG", "U")],
               f"{prog} U ({who}) differs from STAMPG U:\n{out[(prog, 'U')]}")
        named, stamps = stamps_in(out[(prog, "P")])
        want = 0 if prog == "XSTMPA" else ref_known
        expect(named.get("KNOWN") == want and len(stamps) == 20 and all(s[2] == want for s in stamps),
               f"{prog} P ({who}): KNOWN {named.get('KNOWN')}, want {want}:\n{out[(prog, 'P')]}")
        expect(all(a[:2] <= b[:2] for a, b in zip(stamps, stamps[1:])),
               f"{prog} P ({who}): stamps went backwards:\n{out[(prog, 'P')]}")
    ctx.note(f"stamps: STAMPG KNOWN {ref_known}, the extender builds the same; DOS/32A none")


def check_dos32a_timer(ctx):
    """DOS/32A sets divisor 0 as it starts (XSETA's first rate check:
    STANDARD, 18.2 Hz); a program that then sets the timer as KORVE does
    (36h to port 43h, 4Dh and 17h to port 40h) has the manager's rate back
    (OK, 200.03 Hz), and DOS/32A leaves it so as it ends: KORVECHK after it
    answers 0."""
    name, chk = printed_name(ctx, "SETA.TXT"), printed_name(ctx, "SETC.TXT")
    lines = ["KORVE"] + printed(ctx, "XSETA", name, "SETAS.TXT", "S0")
    lines += printed(ctx, "KORVECHK", chk, "SETCS.TXT", "S1")
    with ctx.batch(TOOLS + ["XSETA.EXE"], lines, bound=60.0) as box:
        text = split_warnings(printed_text(box, name))[0]
        after, status = printed_text(box, chk), (box.text("SETAS.TXT"), box.text("SETCS.TXT"))
    got = {f[0]: (int(f[1]), int(f[2])) for f in (l.split() for l in text.splitlines()) if len(f) == 3}
    expect(status[0] == "0" and got.get("BEFORE", (9,))[0] == 1 and abs(got["BEFORE"][1] / 100 - STANDARD_HZ) < 0.1
           and got.get("AFTER", (9,))[0] == 0 and abs(got["AFTER"][1] / 100 - RATE) < 0.1,
           f"XSETA (DOS/32A), status {status[0]}: {text!r}")
    expect(status[1] == "0", f"KORVECHK after XSETA: status {status[1]}, {after!r}")


def check_clock(ctx):
    """korve_time_from_rtc in XCLK (clockcli.c by wcl386) under each
    extender, after the BIOS tick count was put 100 s back (CLOCK B), as
    CLOCKG (gcc) answers after the same: the same KORVE_TIME_... answer
    (DOSBox-X takes the time, DOSBox 0.74 keeps its own clock), and where
    DOS took it, DOS's time after it within 5 s of CLOCKG's."""
    progs = ["CLOCKG"] + [f"XCLK{x}" for x, _ in EXTENDERS]
    names, lines = {}, list(SETUP)
    for i, prog in enumerate(progs):
        names[prog] = printed_name(ctx, f"C{i}.TXT")
        lines += ["CLOCK B 71D"] + printed(ctx, prog, names[prog], f"CS{i}.TXT", f"C{i}")
    programs = TOOLS + ["CLOCK.COM", "CLOCKG.COM"] + [f"XCLK{x}.EXE" for x, _ in EXTENDERS]
    with ctx.batch(programs, lines, bound=60.0) as box:
        out = {p: split_warnings(printed_text(box, n))[0] for p, n in names.items()}

    def fields(text):
        return {f[0]: [int(v) for v in f[1:]] for f in (l.split() for l in text.splitlines()) if f}

    ref = fields(out["CLOCKG"])
    expect(ref.get("RESULT") in ([0], [3]), f"CLOCKG: {out['CLOCKG']!r}")
    ref_s = (ref["TIME"][0] * 60 + ref["TIME"][1]) * 60 + ref["TIME"][2]
    for prog, (_, who) in zip(progs[1:], EXTENDERS):
        got = fields(out[prog])
        expect(got.get("RESULT") == ref["RESULT"] and "TIME" in got,
               f"{prog} ({who}): {out[prog]!r}; CLOCKG {out['CLOCKG']!r}")
        s = (got["TIME"][0] * 60 + got["TIME"][1]) * 60 + got["TIME"][2]
        # Where DOS kept its own clock (3), each CLOCK B put it 100 s further back.
        expect(ref["RESULT"] == [3] or min((s - ref_s) % 86400, (ref_s - s) % 86400) <= 5,
               f"{prog} ({who}): DOS at {s} s of the day after it, after CLOCKG {ref_s} s")
    ctx.note(f"korve_time_from_rtc: RESULT {ref['RESULT'][0]} from CLOCKG and every extender build")


def check_wrap(ctx):
    """The count across its wrap (WRAPG by gcc, XWRAP by wcl386 for each
    extender, the count put at FFFFFFE0h): a wait of 64 ticks ends DONE
    after the count passed FFFFFFFFh to 0, the ticks between the reads 64
    (65 when a tick falls between), function 1 past the wrap too."""
    progs = ["WRAPG"] + [f"XWRAP{x}" for x, _ in EXTENDERS]
    names, lines = {}, list(SETUP) + ["KORVE"]
    for i, prog in enumerate(progs):
        names[prog] = printed_name(ctx, f"X{i}.TXT")
        lines += printed(ctx, prog, names[prog], f"XS{i}.TXT", f"X{i}")
    programs = TOOLS + ["WRAPG.COM"] + [f"XWRAP{x}.EXE" for x, _ in EXTENDERS]
    with ctx.batch(programs, lines, bound=60.0) as box:
        out = {p: split_warnings(printed_text(box, n))[0] for p, n in names.items()}
        status = [box.text(f"XS{i}.TXT") for i in range(len(progs))]
    for prog, st, who in zip(progs, status, ("gcc -m16",) + tuple(w for _, w in EXTENDERS)):
        named, _, _ = asm_lines(out[prog])
        t0, t1, f1, e = (int(named.get(n, ["-1"])[0], 16) for n in ("T0", "T1", "F1", "E"))
        expect(st == "0" and named.get("RESULT") == ["00000000"] and 0xFFFFFFE0 <= t0 <= 0xFFFFFFFF
               and t1 < 0x100 and t1 <= f1 < 0x100 and e == (t1 - t0) % 2 ** 32 and 64 <= e <= 65,
               f"{prog} ({who}), status {st}: {out[prog]!r}")


CHECKS = [check_clients, check_waits, check_first, check_stamps, check_dos32a_timer, check_clock, check_wrap]
