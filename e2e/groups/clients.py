"""The programs for users: EXAMPLE and KORVEMON without and with the manager,
and what they say when a program changed the timer or the count stopped."""

import os

from expect import SysDump, vec
from groups.common import RATE, expect, printed, printed_name, printed_text
from runner import errorlevel_lines
from screendump import render_screen

EMULATORS = ("dosbox", "dosboxx")


def check_clients(ctx):
    names = {n: printed_name(ctx, n) for n in ("EX0.TXT", "MON0.TXT", "EX1.TXT")}
    lines = printed(ctx, "EXAMPLE", names["EX0.TXT"], "EXST0.TXT", "A")
    lines += printed(ctx, "KORVEMON", names["MON0.TXT"], "MONST0.TXT", "B")
    lines += ["KORVE"] + printed(ctx, "EXAMPLE", names["EX1.TXT"], "EXST1.TXT", "C")
    lines += ["KORVEMON /T 2"] + errorlevel_lines("MONST1.TXT", "D") + ["SCRDUMP MON.SCR"]
    programs = ["KORVE.COM", "PUT.COM", "SCRDUMP.COM", "EXAMPLE.COM", "KORVEMON.COM"]
    with ctx.batch(programs, lines) as box:
        out = {n: box.text(n) for n in ("EXST0.TXT", "MONST0.TXT", "EXST1.TXT", "MONST1.TXT")}
        out.update({n: printed_text(box, kept) for n, kept in names.items()})
        screen = render_screen(box.read("MON.SCR"))
        # Without a manager (the INT 61h vector is null) both say so and end with 1.
        expect(out["EX0.TXT"] == "EXAMPLE: KORVE is not resident.\r\n" and out["EXST0.TXT"] == "1",
               f"EXAMPLE without the manager: {out['EX0.TXT']!r}, status {out['EXST0.TXT']}")
        expect("no KORVE manager is resident (the INT 61h vector is null)" in out["MON0.TXT"]
               and out["MONST0.TXT"] == "1",
               f"KORVEMON without the manager: {out['MON0.TXT']!r}, status {out['MONST0.TXT']}")
        ex = out["EX1.TXT"].splitlines()
        expect(out["EXST1.TXT"] == "0" and ex[0] == "EXAMPLE: KORVE is resident.",
               f"EXAMPLE with the manager: {out['EX1.TXT']!r}, status {out['EXST1.TXT']}")
        f1 = int(ex[1].split(":")[1])
        by_pointer = int(ex[6].split(":")[1])
        expect(by_pointer - f1 >= 20, f"EXAMPLE: tick_count {f1} by function 1, then {by_pointer} by pointer")
        for line, off in zip(ex[2:6], ("0008", "0016", "001A", "000C")):
            expect(line.endswith(":" + off), f"EXAMPLE pointer line {line!r}, want offset {off}h")
        # The monitor's last screen: the rate against channel 2 and the BIOS ratio.
        expect(out["MONST1.TXT"] == "0", f"KORVEMON /T 2 ended with status {out['MONST1.TXT']}")

        def value(label):
            for r in screen:
                if r.startswith("  " + label):
                    return r[len("  " + label):].split()
            raise AssertionError(f"the monitor shows no {label!r} row:\n" + "\n".join(screen))
        rate = float(value("counts per second")[0])
        expect(abs(rate - RATE) < 0.1, f"the monitor shows {rate} counts per second, want {RATE:.2f}")
        expect(value("counts per BIOS tick")[0] == "11.00",
               f"the monitor shows {value('counts per BIOS tick')[0]} counts per BIOS tick")
        expect(int(value("tick_count")[0]) >= 400, f"the monitor's tick_count is {value('tick_count')[0]}")
        expect(value("pause flag")[0] == "0" and value("mouse position")[:4] == ["x", "0", "y", "0"],
               "the monitor's pause and mouse rows:\n" + "\n".join(screen))
        # Both emulators answer the read-back command (the stamps group): a phase.
        phase = value("timer phase")
        expect(phase[0].isdigit() and int(phase[0]) < 5965 and " ".join(phase[1:]) ==
               "clocks into the tick (of 5965, 0.838 us each)",
               "the monitor's phase row: " + " ".join(phase))
        ctx.note(f"KORVEMON: timer phase {phase[0]} clocks into the tick")


def check_rate_advice(ctx):
    """After a program set the BIOS's divisor 0, EXAMPLE and KORVEMON say the
    timer runs at 18.2 Hz and to start KORVE again; after a second start the
    rate is right again; after a program put INT 08h back (the manager's
    count stops), EXAMPLE's wait ends and both say the count has stopped and
    to restart the machine."""
    names = {n: printed_name(ctx, n) for n in ("EXR0.TXT", "EXR1.TXT", "EXR2.TXT")}
    lines = ["KORVE", "SETPIT 0"] + printed(ctx, "EXAMPLE", names["EXR0.TXT"], "EXRST0.TXT", "A")
    lines += ["KORVEMON /T 2", "SCRDUMP MONR0.SCR", "KORVE"]
    lines += printed(ctx, "EXAMPLE", names["EXR1.TXT"], "EXRST1.TXT", "B")
    lines += ["GIVE08"] + printed(ctx, "EXAMPLE", names["EXR2.TXT"], "EXRST2.TXT", "C")
    lines += ["KORVEMON /T 2", "SCRDUMP MONR2.SCR"]
    programs = ["KORVE.COM", "PUT.COM", "SCRDUMP.COM", "EXAMPLE.COM", "KORVEMON.COM", "SETPIT.COM", "GIVE08.COM"]
    with ctx.batch(programs, lines, bound=90.0) as box:
        out = {n: printed_text(box, kept) for n, kept in names.items()}
        status = {n: box.text(n) for n in ("EXRST0.TXT", "EXRST1.TXT", "EXRST2.TXT")}
        monitors = [render_screen(box.read(n)) for n in ("MONR0.SCR", "MONR2.SCR")]
    expect(set(status.values()) == {"0"}, f"EXAMPLE's exit status: {status}")

    def rate_line(text):
        for line in text.splitlines():
            if line.startswith("timer rate:"):
                return line
        return ""
    slow = out["EXR0.TXT"]
    expect(rate_line(slow).endswith(" Hz, not 200.03 Hz") and abs(float(rate_line(slow).split()[2]) - 18.2) < 0.1
           and "Start KORVE again: it sets 200.03 Hz." in slow,
           f"EXAMPLE after divisor 0:\n{slow}")
    again = out["EXR1.TXT"]
    expect(rate_line(again).endswith(" Hz, as KORVE sets it") and abs(float(rate_line(again).split()[2]) - RATE) < 0.1,
           f"EXAMPLE after KORVE's second start:\n{again}")
    stopped = out["EXR2.TXT"]
    expect("EXAMPLE: the wait for 20 ticks ended without them." in stopped
           and "EXAMPLE: tick_count has stopped: the timer interrupt no longer reaches KORVE" in stopped
           and "never start KORVE" in stopped,
           f"EXAMPLE with the count stopped:\n{stopped}")
    wants = [("The timer runs at the BIOS's 18.2 Hz, not 200.03 Hz", "start KORVE again"),
             ("tick_count has stopped: the timer interrupt no longer reaches KORVE", "Restart the machine")]
    for screen, (first, second) in zip(monitors, wants):
        shown = "\n".join(f"  |{r}" for r in screen)
        expect(len(screen) > 14 and screen[13].strip().startswith(first) and second in screen[14],
               f"the monitor's advice rows:\n{shown}")




def data_paragraph(ctx):
    """The paragraph of the manager's data segment in its image (KORVE.sym)."""
    with open(os.path.join(ctx.dos, "KORVE.sym")) as f:
        for line in f:
            if line.split()[-1] == "data_paragraph":
                return int(line.split()[0], 16)
    raise AssertionError("no data_paragraph in KORVE.sym")


def check_monitor_state(ctx):
    """KORVEMON's screen against the manager's state as SYSDUMP finds it:
    the title names the INT 61h vector and the block's segment, the mouse
    rows show no button down and the pause flag 0; on the colour screen and
    in monochrome mode 07h, where the monitor writes B000h."""
    lines = ["KORVE", "SYSDUMP SYS.TXT", "KORVEMON /T 1", "SCRDUMP MONC.SCR",
             "GFX MONO", "KORVEMON /T 1", "SCRDUMP MONM.SCR"]
    with ctx.batch(["KORVE.COM", "PUT.COM", "SYSDUMP.COM", "KORVEMON.COM", "SCRDUMP.COM", "GFX.COM"], lines) as box:
        dump = SysDump(box.text("SYS.TXT"))
        block = dump.program_block("KORVE")
        expect(block is not None, f"KORVE is not resident: {dump.blocks}")
        title = (f" KORVE monitor    INT 61h at {vec(dump.vectors[0x61])}"
                 f"    state block at {block[0] + data_paragraph(ctx):04X}:0000")
        want = {0: title,
                9: "  mouse position        x 0   y 0",
                10: "  mouse buttons         left up     middle up     right up",
                12: "  pause flag            0"}
        for name in ("MONC.SCR", "MONM.SCR"):
            screen = render_screen(box.read(name))
            for row, text in want.items():
                expect(screen[row] == text,
                       f"{name} row {row}: {screen[row]!r}, want {text!r}:\n" + "\n".join(screen))


CHECKS = [check_clients, check_rate_advice, check_monitor_state]
