"""Living beside other programs: what ordinary DOS use does to the manager.
A program that reprograms the timer and ends; a resident program that
counts INT 08h after the manager; a program with a DOS shell of its own
that puts INT 08h back; programs that reset the mouse driver or set their
own event routine; LH and upper memory; a command tail and output
redirection. RATE measures tick_count, the BIOS ticks and CNT08's count
against timer channel 2, which none of them touch, and never waits on any
of them."""

from expect import Screen, SysDump, parse_lines, screen_diff
from groups.common import BIOS_TICKS_A_DAY, PIT_HZ, RATE, RESIDENT_PARAGRAPHS, expect, expected_console
from runner import errorlevel_lines

EMULATORS = ("dosbox", "dosboxx")

TOOLS = ["KORVE.COM", "PUT.COM", "RATE.COM", "SCRDUMP.COM", "SYSDUMP.COM"]
BIOS_HZ = PIT_HZ / 65536


def rates(box, name):
    """RATE's report as (tick_count a second, BIOS ticks a second, CNT08's
    count a second, tick_count moved, BIOS ticks moved); tick_count None
    when no manager answered. A BIOS count that went back passed midnight,
    where DOSBox-X's BIOS puts it to 0 (DOSBox 0.74 counts on): a day's
    ticks are added once; a count that went back for any other reason then
    stays far from every rate the checks want."""
    got = {k: int(v[0], 16) for k, v in parse_lines(box.text(name)).items()}
    seconds = got["CLOCKS"] / PIT_HZ
    ticks = None if got["TICKS"] == 0xFFFFFFFF else got["TICKS"]
    bios = got["BIOS"]
    if bios >= 1 << 31:
        bios = (bios + BIOS_TICKS_A_DAY) % (1 << 32)
    return (None if ticks is None else ticks / seconds, bios / seconds, got["ICA"] / seconds, ticks, bios)


def expect_rate(got, want, what, slack=0.02, plus=1.5):
    """A rate measured over a few seconds: within `slack` of `want`, or
    `plus` counts a second where few counts came."""
    expect(abs(got - want) <= max(want * slack, plus), f"{what}: {got:.2f} a second, want {want:.2f}")


def expect_bios_ratio(ticks, bios, what):
    """The manager passes one interrupt in 11 to the BIOS."""
    expect(abs(bios - ticks / 11) <= 1.01, f"{what}: {bios} BIOS ticks for {ticks} counts, want one per 11")


# (divisor set by the program that ends, tick_count a second after it, seconds measured)
TIMER_CASES = [(0, PIT_HZ / 65536, 3), (1193, PIT_HZ / 1193, 2)]


def check_timer_reprogrammed(ctx):
    """A program that sets divisor 0 (18.2 Hz) or 1193 (1000 Hz) and ends:
    tick_count and the BIOS clock follow the new rate; a second KORVE, which
    programs the timer before its presence check, restores 200.03 Hz."""
    lines = ["KORVE", "RATE R0.TXT 2"]
    for n, (divisor, _, seconds) in enumerate(TIMER_CASES, 1):
        lines += [f"SETPIT {divisor:X}", f"RATE A{n}.TXT {seconds}", "KORVE"]
        lines += errorlevel_lines(f"S{n}.TXT", f"S{n}")
        lines += [f"RATE B{n}.TXT 2"]
    with ctx.batch(TOOLS + ["SETPIT.COM"], lines, bound=60.0) as box:
        r0 = rates(box, "R0.TXT")
        expect_rate(r0[0], RATE, "tick_count after the first start")
        expect_bios_ratio(r0[3], r0[4], "after the first start")
        notes = []
        for n, (divisor, hz, _) in enumerate(TIMER_CASES, 1):
            after = rates(box, f"A{n}.TXT")
            again = rates(box, f"B{n}.TXT")
            status = box.text(f"S{n}.TXT")
            where = f"[divisor {divisor}]"
            expect_rate(after[0], hz, f"{where} tick_count after the program ended")
            expect_rate(after[1], hz / 11, f"{where} the BIOS clock after the program ended", plus=0.5)
            expect_bios_ratio(after[3], after[4], f"{where} after the program ended")
            expect(status == "1", f"{where} the second KORVE ended with status {status}, want 1")
            expect_rate(again[0], RATE, f"{where} tick_count after the second KORVE")
            expect_bios_ratio(again[3], again[4], f"{where} after the second KORVE")
            notes.append(f"divisor {divisor}: tick_count {after[0]:.2f}/s, BIOS {after[1]:.2f}/s "
                         f"({after[1] / BIOS_HZ:.3f} of its rate); second KORVE: {again[0]:.2f}/s")
        ctx.note("timer reprogrammed: " + "; ".join(notes))


def check_int08_counter(ctx):
    """A resident program that hooks INT 08h after the manager sees every
    interrupt at 200.03 Hz, not 18.2 Hz; one loaded before the manager sits
    behind it and sees one in 11."""
    notes = []
    for order, lines, want in (("after KORVE", ["KORVE", "CNT08"], RATE),
                               ("before KORVE", ["CNT08", "KORVE"], RATE / 11)):
        with ctx.batch(TOOLS + ["CNT08.COM"], lines + ["RATE R.TXT 2"]) as box:
            ticks_hz, bios_hz, ica_hz, ticks, bios = rates(box, "R.TXT")
        expect_rate(ica_hz, want, f"[CNT08 {order}] its count of INT 08h", plus=0.5)
        expect_rate(ticks_hz, RATE, f"[CNT08 {order}] tick_count")
        expect_bios_ratio(ticks, bios, f"CNT08 {order}")
        notes.append(f"{order}: {ica_hz:.2f}/s (tick_count {ticks_hz:.2f}/s, BIOS {bios_hz:.2f}/s)")
    ctx.note("INT 08h counter " + "; ".join(notes))


def check_dos_shell(ctx):
    """KORVE started from another program's DOS shell: the program puts its
    saved INT 08h back when it ends, so the count stops for good, the BIOS
    clock runs at the full 200 Hz, and a second KORVE finds the manager
    resident and changes nothing; a program that then sets the timer's
    divisor 0 brings the BIOS clock back to its 18.2 Hz, the count still
    stopped."""
    lines = ["SYSDUMP BEFORE.TXT", "SHELLOUT KORVE"] + errorlevel_lines("SHELL.TXT", "H")
    lines += ["SYSDUMP AFTER.TXT", "RATE R1.TXT 2", "KORVE"] + errorlevel_lines("S2.TXT", "S2")
    lines += ["RATE R2.TXT 2", "SETPIT 0", "RATE R3.TXT 3"]
    with ctx.batch(TOOLS + ["SHELLOUT.COM", "SETPIT.COM"], lines, bound=60.0) as box:
        shell = box.text("SHELL.TXT")
        before, after = SysDump(box.text("BEFORE.TXT")), SysDump(box.text("AFTER.TXT"))
        first, second, third = rates(box, "R1.TXT"), rates(box, "R2.TXT"), rates(box, "R3.TXT")
        status = box.text("S2.TXT")
    expect(shell == "0", f"SHELLOUT ended with {shell}: the shell did not run")
    expect(after.program_block("KORVE") is not None, "KORVE is not resident after the shell")
    expect(after.vectors[0x08] == before.vectors[0x08],
           f"INT 08h after the shell is {after.vectors[0x08]}, not the BIOS's {before.vectors[0x08]} again")
    for when, r in (("after the shell", first), ("after a second KORVE", second)):
        expect(r[3] == 0, f"{when}: tick_count moved by {r[3]}, want stopped")
        expect_rate(r[1], RATE, f"{when}: the BIOS clock (every interrupt at 200 Hz)")
    expect(status == "1", f"the second KORVE ended with {status}, want 1 (manager resident)")
    expect(third[3] == 0, f"after SETPIT 0: tick_count moved by {third[3]}, want stopped")
    expect_rate(third[1], BIOS_HZ, "after SETPIT 0: the BIOS clock")
    ctx.note(f"DOS shell: tick_count stopped, BIOS clock {first[1]:.2f}/s ({first[1] / BIOS_HZ:.1f} times its rate); "
             f"second KORVE status 1, count still stopped; after SETPIT 0 the BIOS clock {third[1]:.2f}/s "
             f"({third[4]} ticks), the count still stopped")


# What a program does to the mouse driver before MOUSE follows the host's
# steps: nothing (the control), reset (00h), software reset (21h), its own
# event routine (0Ch, then mask 0 at its end); then whether KORVE is started
# again before MOUSE.
MOUSE_CASES = [("nothing", None, False), ("reset, function 00h", "0", False),
               ("software reset, function 21h", "2", False), ("its own event routine, function 0Ch", "C", False),
               ("reset, then a second KORVE", "0", True)]
# (move to, left button down): with tracking alive the block follows each.
MOUSE_STEPS = [((0.5, 0.5), True), ((0.1, 0.9), False)]


def check_mouse_programs(ctx):
    """After a program resets the driver or sets its own event routine, the
    block no longer follows the mouse: the driver forgot the manager's
    routine, and a second KORVE, which ends at its presence check, does not
    register it again."""
    seen = []
    for name, mode, again in MOUSE_CASES:
        box = ctx.run(["KORVE.COM", "PUT.COM", "MOUSE.COM", "MRESET.COM"], bound=60.0, input=True)
        box.batch(["KORVE"] + ([f"MRESET {mode}"] if mode else []) + (["KORVE"] if again else []) +
                  ["MOUSE MOUSE.TXT"])
        with box.start():
            for i, (to, left) in enumerate(MOUSE_STEPS, 1):
                box.wait_for(f"READY{i:02}.TXT", "MOUSE started" if i == 1 else None)
                box.mouse_to(*to)
                box.mouse_button(1, left)
                # What live tracking gives: a position off the origin, the left button as held.
                box.send(f"GO{i:02}.TXT", f"8 2D0 8 C8 {int(left)} 0 0".encode())
            n = len(MOUSE_STEPS) + 1
            box.wait_for(f"READY{n:02}.TXT")
            box.send(f"GO{n:02}.TXT", b"END")
            box.finish()
            text = box.text("MOUSE.TXT")
        results = [[int(v, 16) for v in l.split()[1:]] for l in text.splitlines() if l.startswith("R ")]
        expect(len(results) == len(MOUSE_STEPS), f"[{name}] MOUSE recorded {len(results)} steps:\n{text}")
        oks = [r[6] for r in results]
        if mode is None:
            expect(all(oks), f"[{name}] the block did not follow the mouse: {results}")
        else:
            expect(not any(oks) and results[0][1:6] == results[1][1:6] and results[0][3] == 0,
                   f"[{name}] the block still follows the mouse: {results}")
        seen.append(f"{name}: {'follows' if all(oks) else 'stays at ' + ','.join(map(str, results[0][1:6]))}")
    ctx.note("mouse: " + "; ".join(seen))


def check_upper_memory(ctx):
    """KORVE loaded high, with the emulator's upper memory (umb=true): where
    it loads and what it keeps; then an upper-memory block of less than
    48,000 bytes (HOLD, loaded high first, takes the rest): KORVE keeps all
    it was given and reports success.

    DOSBox-X: through HIGH, which does what the shell's LH does (UMBs linked,
    upper memory first); this build's own LH now and then traps inside the
    emulator after a resident program loaded high (e2e/README.md). DOSBox
    0.74: the shell's LH, which loads a .COM low whenever conventional memory
    has the larger free block (only the environment copy goes high), so
    there KORVE loads low with its 3000 paragraphs; the small block is not
    tried."""
    tools = TOOLS + ["HOLD.COM", "HIGH.COM"]
    with ctx.batch(tools, ["SYSDUMP FREE.TXT U"]) as box:
        free = SysDump(box.text("FREE.TXT"))
    upper = [b for b in free.blocks if b[0] >= 0xA000 and b[1] == 0]
    expect(upper, f"no free upper-memory block in the chain: {free.blocks}")
    umb = max(upper, key=lambda b: b[2])
    if ctx.emulator == "dosboxx":
        cases = [("whole UMB", [], "HIGH KORVE.COM", True),
                 ("small UMB", [f"HIGH HOLD.COM {umb[2] - 2000:X}", "PUT HELD.TXT ok"], "HIGH KORVE.COM", True)]
    else:
        cases = [("LH, whole UMB", [], "LH KORVE", False)]
    results = []
    for what, before, start, high_expected in cases:
        lines = (["CLS"] + before + [start] + errorlevel_lines("S.TXT", "S")
                 + ["SCRDUMP K.SCR", "RATE R.TXT 1", "SYSDUMP AFTER.TXT U"])
        with ctx.batch(tools, lines) as box:
            status = box.text("S.TXT")
            screen = Screen.from_dump(box.read("K.SCR"))
            after = SysDump(box.text("AFTER.TXT"))
            ticks_hz = rates(box, "R.TXT")[0]
        where = f"[{start}, {what}]"
        expect(status == "0", f"{where} exit status {status}, want 0")
        diff = screen_diff(screen, expected_console(ctx, [8, 9, 10, 11, 12], 0x07))
        expect(not diff, f"{where} the screen:\n{diff}")
        expect_rate(ticks_hz, RATE, f"{where} tick_count")
        block = after.program_block("KORVE")
        expect(block is not None, f"{where} no KORVE block in {after.blocks}")
        expect((block[0] >= 0xA000) == high_expected, f"{where} KORVE loaded at {block[0]:04X}h")
        if before:
            # All the upper-memory block it was given, under 3000 paragraphs:
            # nothing given back after it.
            behind = [b for b in after.blocks if b[0] == block[0] + block[1]]
            expect(block[1] < RESIDENT_PARAGRAPHS and (not behind or behind[0][1] != 0),
                   f"{where} KORVE keeps {block[1]} paragraphs; blocks {after.blocks}")
        else:
            expect(block[1] == RESIDENT_PARAGRAPHS, f"{where} KORVE keeps {block[1]} paragraphs")
        results.append(f"{what}: at {block[0]:04X}h, keeps {block[1]} paragraphs")
    ctx.note(f"upper memory {umb[2]} paragraphs free at {umb[0]:04X}h; " + "; ".join(results))


def check_tail_and_redirect(ctx):
    """The command tail is ignored, and the texts go to the screen, not to
    standard output: with the output redirected to NUL or to a file the
    screen shows them and the file stays empty. Two runs: a first start to
    NUL, then a second start to a file; a first start to a file, then a
    second start to NUL."""
    for first, second in (("KORVE FOO BAR > NUL", "KORVE /U > OUT2.TXT"),
                          ("KORVE FOO BAR > OUT.TXT", "KORVE /? > NUL")):
        lines = ["CLS", first] + errorlevel_lines("S1.TXT", "S1") + ["SCRDUMP FIRST.SCR"]
        lines += ["CLS", second] + errorlevel_lines("S2.TXT", "S2") + ["SCRDUMP SECOND.SCR"]
        with ctx.batch(TOOLS, lines) as box:
            for n, command, scr, texts, status in ((1, first, "FIRST.SCR", [8, 9, 10, 11, 12], "0"),
                                                   (2, second, "SECOND.SCR", [4, 5, 6], "1")):
                got = box.text(f"S{n}.TXT")
                expect(got == status, f"[{command}] exit status {got}, want {status}")
                diff = screen_diff(Screen.from_dump(box.read(scr)), expected_console(ctx, texts, 0x07))
                expect(not diff, f"[{command}] the screen:\n{diff}")
                out = command.split("> ")[1]
                if out != "NUL":
                    expect(box.has(out) and box.read(out) == b"", f"[{command}] {out} holds {box.read(out)!r}")


CHECKS = {
    "dosbox": [check_timer_reprogrammed, check_int08_counter, check_dos_shell, check_mouse_programs,
               check_upper_memory, check_tail_and_redirect],
    "dosboxx": [check_timer_reprogrammed, check_int08_counter, check_dos_shell, check_mouse_programs,
                check_upper_memory],
}
