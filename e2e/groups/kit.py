"""The client kit: the NASM client (ASMCLI.COM, written against
kit/korve.inc) and the C client of kit/korve.h built by bcc
(BCCCLI.COM) and as C89 by gcc (C89CLI.COM) on the real manager, the
first client of the reference as gcc, bcc and NASM build it,
KORVECHK's answers in a batch file, both kits after the count has stopped,
how KORVEMON leaves the screen when it ends, and a C++ client's global
constructors (CTORS.COM)."""

import re

from groups.common import RATE, expect, printed, printed_name, printed_text
from screendump import ScreenDump

EMULATORS = ("dosbox", "dosboxx")

WAIT_TICKS = 20   # ASMCLI's wait


def exact_ms(ticks):
    """Milliseconds in `ticks` at 1193182/5965 Hz, rounded down."""
    return min(ticks * 5965000 // 1193182, 0xFFFFFFFF)


def asm_lines(text):
    """ASMCLI's report: {name: [values]} (the last line of a name wins) and
    the PTR and S lines in order."""
    named, pointers, stacks = {}, [], []
    for line in text.splitlines():
        f = line.split()
        if not f:
            continue
        if f[0] == "PTR":
            pointers.append((int(f[1], 16), f[2]))
        elif f[0] == "S":
            stacks.append(tuple(int(v, 16) for v in f[1:5]))
        named[f[0]] = f[1:]
    return named, pointers, stacks


def check_asm_client(ctx):
    """Without the manager ASMCLI reports it absent (status 1); with it:
    FFFFh, the pointers of functions 2, 4, 5 and 6 in one segment, the
    count by pointer and by function 1, a wait of 20 ticks that halted
    between interrupts, and the pause flag after a real Pause key."""
    box = ctx.run(["KORVE.COM", "PUT.COM", "SCRDUMP.COM", "ASMCLI.COM"], bound=60.0, input=True)
    names = {n: printed_name(ctx, n) for n in ("ASM0.TXT", "ASM1.TXT")}
    lines = printed(ctx, "ASMCLI P", names["ASM0.TXT"], "ASMST0.TXT", "A")
    lines += ["KORVE"] + printed(ctx, "ASMCLI P", names["ASM1.TXT"], "ASMST1.TXT", "B")
    box.batch(lines)
    with box.start():
        box.wait_for("READY01.TXT", "ASMCLI cleared the pause flag")
        box.key("Pause")
        box.finish()
        out = {n: box.text(n) for n in ("ASMST0.TXT", "ASMST1.TXT")}
        out.update({n: printed_text(box, kept) for n, kept in names.items()})

    expect(out["ASM0.TXT"] == "ABSENT\r\n" and out["ASMST0.TXT"] == "1",
           f"ASMCLI without the manager: {out['ASM0.TXT']!r}, status {out['ASMST0.TXT']}")
    text = out["ASM1.TXT"]
    expect(out["ASMST1.TXT"] == "0", f"ASMCLI with the manager ended with status {out['ASMST1.TXT']}:\n{text}")
    named, pointers, stacks = asm_lines(text)
    expect(named.get("PRESENT") == ["FFFF"], f"KORVE_DETECT gave {named.get('PRESENT')}:\n{text}")

    expect([p[0] for p in pointers] == [2, 4, 5, 6], f"pointer lines: {pointers}")
    segments = {p[1].split(":")[0] for p in pointers}
    offsets = [p[1].split(":")[1] for p in pointers]
    expect(len(segments) == 1 and offsets == ["0008", "0016", "001A", "000C"],
           f"functions 2, 4, 5, 6 gave {[p[1] for p in pointers]}")

    expect(bool(pointers) and named.get("INSTALLED") == [pointers[0][1]],
           f"KORVE_INSTALLED gave {named.get('INSTALLED')}, function 2 {pointers[:1]}")

    t0, f1, t1 = (int(named[n][0], 16) for n in ("T0", "F1", "T1"))
    # ASMCLI may run before the first tick after the hook: T0 can be 0.
    expect(t0 <= f1 <= t1, f"T0 {t0:X}h, F1 {f1:X}h, T1 {t1:X}h out of order")
    expect(named.get("WAIT") == ["0000"], f"KORVE_WAIT_TICKS answered {named.get('WAIT')}, not done")
    # The wait ends at its 20th tick; one more may fall before T1 is read.
    expect(WAIT_TICKS <= t1 - t0 <= WAIT_TICKS + 1, f"the wait for {WAIT_TICKS} ticks took {t1 - t0}")
    elapsed, ms = int(named["E"][0], 16), int(named["MS"][0], 16)
    expect(elapsed == t1 - t0 and ms == exact_ms(elapsed),
           f"KORVE_ELAPSED {elapsed:X}h and KORVE_TICKS_TO_MS {ms:X}h for T0 {t0:X}h, T1 {t1:X}h")
    rate_class, centihertz = int(named["RATE"][0], 16), int(named["RATE"][1], 16)
    expect(rate_class == 0 and abs(centihertz - RATE * 100) <= 20,
           f"KORVE_CHECK_RATE: class {rate_class}, {centihertz / 100:.2f} Hz, want 0 and {RATE:.2f} Hz")
    ctx.note(f"ASMCLI: KORVE_CHECK_RATE measured {centihertz / 100:.2f} Hz")

    expect(named.get("P0") == ["0000"], f"pause flag after the clear: {named.get('P0')}")
    expect(named.get("P1") == ["0001"], f"KORVE_TAKE_PAUSE after the Pause key: {named.get('P1')}")
    expect(named.get("P2") == ["0000"], f"pause flag after the take: {named.get('P2')}")

    # Figures only: the stack each function wrote under DOSBox's DOS.
    expect([s[0] for s in stacks] == list(range(8)), f"stack lines: {stacks}")
    figures = ", ".join(f"{fn}: {max(a, b)}" + (" (a tick fell inside)" if moved else "")
                        for fn, a, b, moved in stacks)
    ctx.note("stack bytes below SP written by INT 61h, its 6-byte frame included: " + figures)


CHK_NOT_RESIDENT = "KORVE is not resident.\r\n"
CHK_RESIDENT = "KORVE is resident, counting at {} Hz.\r\n"
CHK_WRONG = ("KORVE is resident but counts at {} Hz instead of 200.03 Hz.\r\n"
             "A program has reprogrammed the timer: start KORVE again to restore it.\r\n")


def korvechk_lines(ctx, name, tag):
    """KORVECHK as an AUTOEXEC.BAT would run it: its line kept under `name`
    (printed_name), its exit status told by IF ERRORLEVEL, highest first
    (n means n or more), one marker file per branch: {tag}0.TXT to
    {tag}3.TXT, {tag}X.TXT for 4 and above."""
    chain = [f"IF ERRORLEVEL 4 GOTO {tag}X"] + [f"IF ERRORLEVEL {n} GOTO {tag}{n}" for n in (3, 2, 1)]
    chain += [f"PUT {tag}0.TXT 0", f"GOTO {tag}E"]
    for n in ("X", 3, 2, 1):
        chain += [f":{tag}{n}", f"PUT {tag}{n}.TXT {n}", f"GOTO {tag}E"]
    chain.append(f":{tag}E")
    return ctx.emulator_class.printed_lines("KORVECHK", name, then=chain)


def check_korvechk(ctx):
    """KORVECHK before KORVE (1, not resident), after it (0, 200.03 Hz),
    after a program that set the timer's divisor 0 and ended (2, 18.20 Hz,
    start KORVE again), and after that second start (0 again); the branch
    that IF ERRORLEVEL took, by marker file."""
    steps = [("A", [], 1), ("B", ["KORVE"], 0), ("C", ["SETPIT 0"], 2), ("D", ["KORVE"], 0)]
    names = {tag: printed_name(ctx, f"CHK{tag}.TXT") for tag, _, _ in steps}
    lines = []
    for tag, before, _ in steps:
        lines += before + korvechk_lines(ctx, names[tag], tag)
    programs = ["KORVE.COM", "PUT.COM", "SCRDUMP.COM", "KORVECHK.COM", "SETPIT.COM"]
    with ctx.batch(programs, lines, bound=60.0) as box:
        for tag, _, status in steps:
            text = printed_text(box, names[tag])
            taken = [n for n in ("0", "1", "2", "3", "X") if box.has(f"{tag}{n}.TXT")]
            expect(taken == [str(status)], f"KORVECHK step {tag}: IF ERRORLEVEL took {taken}, want {status}:\n{text}")
            if status == 1:
                expect(text == CHK_NOT_RESIDENT, f"KORVECHK before KORVE printed {text!r}")
                continue
            template = CHK_RESIDENT if status == 0 else CHK_WRONG
            head, tail = template.split("{}")
            expect(text.startswith(head) and text.endswith(tail), f"KORVECHK step {tag} printed {text!r}")
            hz = float(text[len(head):len(text) - len(tail)])
            want = RATE if status == 0 else 1193182 / 65536
            expect(abs(hz - want) <= 0.05, f"KORVECHK step {tag} measured {hz} Hz, want {want:.2f}")
            ctx.note(f"KORVECHK step {tag}: {' / '.join(text.splitlines())} (status {status})")


CHK_STOPPED = ("KORVE is resident but its count has stopped: a program took back the\r\n"
               "timer interrupt (INT 08h). Restart the machine and start KORVE again.\r\n")


def check_stopped_count(ctx):
    """INT 08h given back to the BIOS's handler (GIVE08, as a program that
    KORVE was started under does when it ends): KORVECHK says the count has
    stopped (3), and ASMCLI's wait ends STALLED instead of hanging, its rate
    check says stopped."""
    chk, asm = printed_name(ctx, "CHKS.TXT"), printed_name(ctx, "ASMS.TXT")
    lines = ["KORVE", "GIVE08"] + korvechk_lines(ctx, chk, "S") + printed(ctx, "ASMCLI", asm, "ASMSST.TXT", "T")
    programs = ["KORVE.COM", "PUT.COM", "SCRDUMP.COM", "KORVECHK.COM", "GIVE08.COM", "ASMCLI.COM"]
    with ctx.batch(programs, lines, bound=60.0) as box:
        text = printed_text(box, chk)
        taken = [n for n in ("0", "1", "2", "3", "X") if box.has(f"S{n}.TXT")]
        expect(taken == ["3"] and text == CHK_STOPPED, f"KORVECHK after GIVE08: branch {taken}, {text!r}")
        out, status = printed_text(box, asm), box.text("ASMSST.TXT")
    named, _, _ = asm_lines(out)
    expect(status == "0" and named.get("WAIT") == ["0001"], f"ASMCLI's wait on a stopped count:\n{out}")
    expect(named.get("E") == ["00000000"], f"the count moved while stopped:\n{out}")
    expect(named.get("RATE") == ["3", "00000000"], f"KORVE_CHECK_RATE on a stopped count:\n{out}")

C_CLIENTS = ("BCCCLI", "C89CLI")   # one C source: bcc -ansi -Md, and gcc -m16 -std=c89


def check_c_clients(ctx):
    """BCCCLI (bcc -ansi -Md) and C89CLI (gcc -m16, strict C89), one source on
    korve.h: without the manager the side-effect-free test says absent
    (status 1); with it: present, the count by function 1 and by pointer, a
    wait of 20 ticks that ends DONE, the rate check's class OK near 200.03
    Hz, and the pointers of functions 2, 4, 5 and 6."""
    names, lines = {}, []
    for tag, when in (("A", 0), ("B", 1)):
        if when:
            lines.append("KORVE")
        for i, prog in enumerate(C_CLIENTS):
            name = f"{prog[:3]}{when}.TXT"
            names[name] = printed_name(ctx, name)
            lines += printed(ctx, prog, names[name], f"{prog[:3]}ST{when}.TXT", f"{tag}{i}")
    programs = ["KORVE.COM", "PUT.COM", "SCRDUMP.COM"] + [p + ".COM" for p in C_CLIENTS]
    with ctx.batch(programs, lines, bound=60.0) as box:
        out = {n: printed_text(box, kept) for n, kept in names.items()}
        status = {n: box.text(n) for n in (f"{p[:3]}ST{w}.TXT" for p in C_CLIENTS for w in (0, 1))}
    for prog in C_CLIENTS:
        absent, text = out[f"{prog[:3]}0.TXT"], out[f"{prog[:3]}1.TXT"]
        expect(absent == "INSTALLED 00000000\r\n" and status[f"{prog[:3]}ST0.TXT"] == "1",
               f"{prog} without the manager: {absent!r}, status {status[f'{prog[:3]}ST0.TXT']}")
        expect(status[f"{prog[:3]}ST1.TXT"] == "0",
               f"{prog} with the manager ended with status {status[f'{prog[:3]}ST1.TXT']}:\n{text}")
        named, pointers, _ = asm_lines(text)
        expect(named.get("INSTALLED") == ["00000001"] and named.get("PRESENT") == ["0000FFFF"],
               f"{prog}'s presence lines:\n{text}")
        f1, t0, t1 = (int(named[n][0], 16) for n in ("F1", "T0", "T1"))
        expect(f1 <= t0 <= t1, f"{prog}: F1 {f1:X}h, T0 {t0:X}h, T1 {t1:X}h out of order")
        expect(named.get("RESULT") == ["00000000"], f"{prog}: the wait ended {named.get('RESULT')}, not DONE")
        # The wait ends at its 20th tick; one more may fall before T1 is read.
        expect(WAIT_TICKS <= t1 - t0 <= WAIT_TICKS + 1, f"{prog}: the wait for {WAIT_TICKS} ticks took {t1 - t0}")
        chz = int(named["CHZ"][0], 16)
        expect(named.get("RATE") == ["00000000"] and abs(chz / 100 - RATE) < 0.1,
               f"{prog}: the rate check gave class {named.get('RATE')} at {chz / 100:.2f} Hz, want 0 at {RATE:.2f}")
        expect([p[0] for p in pointers] == [2, 4, 5, 6]
               and [p[1].split(":")[1] for p in pointers] == ["0008", "0016", "001A", "000C"]
               and len({p[1].split(":")[0] for p in pointers}) == 1,
               f"{prog}: functions 2, 4, 5, 6 gave {pointers}")
        ctx.note(f"{prog} measured {chz / 100:.2f} Hz")


CHK_TIME = {
    0: "The DOS clock is set from the real-time clock: {}.\r\n",
    7: "DOS refused the real-time clock's time ({}) or its date:\r\nthe DOS clock was not set.\r\n",
    8: "DOS did not keep the time it was given ({}):\r\nthis DOS does not let a program set its clock.\r\n",
}


def clock_readings(text):
    """CLOCK R's lines: (the real-time clock's seconds of the day, DOS's)."""
    named = {f[0]: [int(v) for v in f[1:]] for f in (l.split() for l in text.splitlines()) if f}
    rtc, dos = named["RTC"], named["DOS"]
    expect(rtc[0] == 0, f"the real-time clock did not answer: {text!r}")
    return (rtc[1] * 60 + rtc[2]) * 60 + rtc[3], (dos[0] * 60 + dos[1]) * 60 + dos[2]


def near(a, b, slack=2):
    """Two times of day within `slack` seconds, across midnight too."""
    return min((a - b) % 86400, (b - a) % 86400) <= slack


BACK_TICKS = 1821   # 100 s of the BIOS clock: its drift in about a day beside KORVE
KIT_CLOCKS = ("CLOCKG", "CLOCKB")   # korve_time_from_rtc, by gcc and by bcc


def check_korvechk_time(ctx):
    """KORVECHK /T after the BIOS tick count was put 100 s back (the drift of
    a day beside KORVE, the real-time clock untouched): where DOS takes a
    set time, status 0, the clock's time in its text, and DOS's clock then
    reads the real-time clock's; where DOS keeps its own (DOSBox 0.74
    answers 2Dh with 00h and changes nothing) /T says so, status 8, and the
    DOS clock runs on as it was. The kit's korve_time_from_rtc (CLOCKG,
    CLOCKB) answers the same after the same."""
    names = {n: printed_name(ctx, f"{n}.TXT") for n in ("CLK0", "CHKT", "CLK1") + KIT_CLOCKS}
    lines = [f"CLOCK B {BACK_TICKS:X}"] + printed(ctx, "CLOCK R", names["CLK0"], "CLK0ST.TXT", "Q0")
    lines += printed(ctx, "KORVECHK /T", names["CHKT"], "CHKTST.TXT", "QT")
    lines += printed(ctx, "CLOCK R", names["CLK1"], "CLK1ST.TXT", "Q1")
    for i, prog in enumerate(KIT_CLOCKS):
        lines += [f"CLOCK B {BACK_TICKS:X}"] + printed(ctx, prog, names[prog], f"{prog}S.TXT", f"QK{i}")
    programs = ["PUT.COM", "SCRDUMP.COM", "KORVECHK.COM", "CLOCK.COM"] + [p + ".COM" for p in KIT_CLOCKS]
    with ctx.batch(programs, lines, bound=60.0) as box:
        out = {n: printed_text(box, kept) for n, kept in names.items()}
        status = box.text("CHKTST.TXT")
    rtc0, dos0 = clock_readings(out["CLK0"])
    rtc1, dos1 = clock_readings(out["CLK1"])
    # Within 100 s after midnight CLOCK B puts the clock into the evening before.
    expect(near(dos0, rtc0 - 100, slack=3),
           f"CLOCK B: DOS at {dos0} s of the day, the real-time clock at {rtc0} s")
    text = out["CHKT"]
    want = {"0": 0, "8": 8}.get(status)
    found = want is not None and re.fullmatch(
        re.escape(CHK_TIME[want]).replace(r"\{\}", "([0-9]{2}):([0-9]{2}):([0-9]{2})"), text)
    expect(bool(found), f"KORVECHK /T ended with status {status} and printed {text!r}")
    shown = (int(found[1]) * 60 + int(found[2])) * 60 + int(found[3])
    expect(near(shown, rtc1), f"KORVECHK /T showed {shown} s of the day, the real-time clock then read {rtc1} s")
    if want == 0:
        expect(near(dos1, rtc1), f"after KORVECHK /T DOS reads {dos1} s of the day, the real-time clock {rtc1} s")
    else:
        expect(near(dos1, dos0, slack=5), f"DOS's clock went from {dos0} s to {dos1} s: it was changed")
    # The kit's helper as gcc and bcc build it, after the same 100 s back:
    # the same answer (KORVE_TIME_SET, or KORVE_TIME_IGNORED for status 8).
    for prog in KIT_CLOCKS:
        named = {f[0]: f[1:] for f in (l.split() for l in out[prog].splitlines()) if f}
        expect(named.get("RESULT") == ["0" if want == 0 else "3"], f"{prog} answered {out[prog]!r}")
        dos = (int(named["TIME"][0]) * 60 + int(named["TIME"][1])) * 60 + int(named["TIME"][2])
        expect(near(dos, rtc1, slack=5) if want == 0 else not near(dos, rtc1, slack=50),
               f"{prog}: DOS at {dos} s of the day, the real-time clock about {rtc1} s")
    ctx.note(f"KORVECHK /T: status {status}, {' / '.join(text.splitlines())} (of the day: the real-time "
             f"clock {rtc0} s, DOS {dos0} s before, {dos1} s after)")


FIRST = ("FIRSTG", "FIRSTB", "FIRSTA")   # docs/interface.md's first client: gcc, bcc, NASM
FIRST_WAIT = "A wait for at least 500 ms took {} ticks, {} ms.\r\n"


def check_first_clients(ctx):
    """The first client of docs/interface.md as gcc, bcc and NASM build it:
    without the manager it says so (status 1); with it, a wait for at least
    500 ms takes 102 ticks (korve_ms_to_ticks(500) + 1), or 103 when a tick
    falls between the reads around it, and the milliseconds of that."""
    names, lines = {}, []
    for when in (0, 1):
        if when:
            lines.append("KORVE")
        for i, prog in enumerate(FIRST):
            name = f"{prog}{when}.TXT"
            names[(prog, when)] = printed_name(ctx, name)
            lines += printed(ctx, prog, names[(prog, when)], f"FST{prog[5]}{when}.TXT", f"F{when}{i}")
    programs = ["KORVE.COM", "PUT.COM", "SCRDUMP.COM"] + [p + ".COM" for p in FIRST]
    with ctx.batch(programs, lines, bound=60.0) as box:
        out = {k: printed_text(box, n) for k, n in names.items()}
        status = {(p, w): box.text(f"FST{p[5]}{w}.TXT") for p in FIRST for w in (0, 1)}
    for prog in FIRST:
        expect(out[(prog, 0)] == "KORVE is not resident.\r\n" and status[(prog, 0)] == "1",
               f"{prog} without the manager: {out[(prog, 0)]!r}, status {status[(prog, 0)]}")
        text = out[(prog, 1)]
        expect(status[(prog, 1)] == "0", f"{prog} with the manager ended with status {status[(prog, 1)]}: {text!r}")
        found = re.fullmatch(re.escape(FIRST_WAIT).replace(r"\{\}", "([0-9]+)"), text)
        expect(found is not None, f"{prog} printed {text!r}")
        ticks, ms = (int(v) for v in found.groups())
        expect(ticks in (102, 103) and ms == exact_ms(ticks),
               f"{prog}: the wait took {ticks} ticks, {ms} ms")
        ctx.note(f"{prog} printed: {text.strip()}")


MONITOR_ROWS = ["tick_count", "counts per second", "BIOS ticks (006Ch)", "counts per BIOS tick",
                "mouse position", "mouse buttons", "pause flag"]
AFTER = "after the monitor"


def check_monitor_timed_end(ctx):
    """KORVEMON /T leaves its screen and the cursor below it: what DOS
    writes next lands under the monitor, its title line intact."""
    box = ctx.batch(["KORVE.COM", "PUT.COM", "SCRDUMP.COM", "KORVEMON.COM"],
                    ["KORVE", "KORVEMON /T 1", f"ECHO {AFTER}", "SCRDUMP MONT.SCR"])
    with box:
        dump = box.read("MONT.SCR")
    screen = ScreenDump(dump)
    rows, col, row = screen.lines, screen.col, screen.row
    shown = "\n".join(f"  |{r}" for r in rows)
    expect(rows[0].startswith(" KORVE monitor"), f"the title line was overwritten:\n{shown}")
    labels = [r.strip().split("  ")[0] for r in rows if r.startswith("  ")]
    expect(all(any(l.startswith(m) for l in labels) for m in MONITOR_ROWS), f"monitor rows missing:\n{shown}")
    last = max(i for i, r in enumerate(rows[:-1]) if r and r != AFTER)
    after = [i for i, r in enumerate(rows) if r == AFTER]
    expect(after == [last + 1], f"DOS wrote at row {after}, the monitor's last row is {last}:\n{shown}")
    expect((row, col) == (last + 2, 0), f"cursor at row {row} column {col} after the ECHO:\n{shown}")


def check_monitor_escape(ctx):
    """Esc ends KORVEMON with the screen cleared: DOS writes from the top."""
    box = ctx.run(["KORVE.COM", "PUT.COM", "SCRDUMP.COM", "KORVEMON.COM"], bound=60.0, input=True)
    box.batch(["KORVE", "PUT MON.TXT started", "KORVEMON", f"ECHO {AFTER}", "SCRDUMP MONE.SCR"])
    with box.start():
        box.wait_for("MON.TXT", "the monitor is starting")
        box.key("Escape")
        box.finish()
        dump = box.read("MONE.SCR")
    screen = ScreenDump(dump)
    rows = screen.lines
    shown = "\n".join(f"  |{r}" for r in rows)
    expect(rows[0] == AFTER and not any(rows[1:]), f"the screen after Esc:\n{shown}")
    expect((screen.row, screen.col) == (1, 0), f"cursor at row {screen.row} column {screen.col}")


CTORS = "Global constructors: 2 ran, in order 1, 2; KORVE {} before main.\r\n"


def check_cxx_globals(ctx):
    """A C++ client's global objects on the kit's start-up (CTORS.COM, the
    reference's g++ line): their constructors ran before main, in order,
    and could call the kit, without the manager and with it; their
    destructors never ran (they would print "A destructor ran.")."""
    names = {when: printed_name(ctx, f"CTORS{when}.TXT") for when in (0, 1)}
    lines = printed(ctx, "CTORS", names[0], "CTST0.TXT", "G") + ["KORVE"]
    lines += printed(ctx, "CTORS", names[1], "CTST1.TXT", "H")
    with ctx.batch(["KORVE.COM", "PUT.COM", "SCRDUMP.COM", "CTORS.COM"], lines, bound=60.0) as box:
        out = {w: printed_text(box, n) for w, n in names.items()}
        status = {w: box.text(f"CTST{w}.TXT") for w in (0, 1)}
    for when, resident in ((0, "not resident"), (1, "resident")):
        expect(out[when] == CTORS.format(resident) and status[when] == "0",
               f"CTORS {'with' if when else 'without'} the manager: {out[when]!r}, status {status[when]}")
        ctx.note(f"CTORS printed: {out[when].strip()}")


CHECKS = [check_asm_client, check_c_clients, check_first_clients, check_korvechk, check_korvechk_time, check_stopped_count, check_monitor_timed_end,
          check_monitor_escape, check_cxx_globals]
