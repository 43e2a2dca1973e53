"""Ctrl-C, Ctrl-Break and Print Screen as DOSBox-X's keyboard, BIOS and DOS
raise them (its DOS raises INT 23h for a Ctrl-C or Ctrl-Break met while a
program reads the console, its BIOS INT 05h for the Print Screen key).

BREAKS counts INT 23h and 05h in front of whatever handles them. After
function 0 the manager's silent handlers do: the client reads on through
Ctrl-C and Ctrl-Break with every register but the character kept, Print
Screen changes nothing. Before function 0 the same keys do what they do
without the manager: DOS ends the program on the first Ctrl-C or
Ctrl-Break, and INT 05h is the BIOS's."""

from expect import Screen, far_linear, parse_probes, regs_diff, vector_lines
from groups.common import expect
from runner import errorlevel_lines

EMULATORS = ("dosboxx",)

PROGRAMS = ["KORVE.COM", "PUT.COM", "BREAKS.COM"]

# (report, first step, steps, keys a step, whether the program reads on
# through a break). Without function 0 each ends on its break:
PLAIN = [("B.TXT", 11, "WR", [["Print"], ["ctrl+c", "x"]], False),
         ("C.TXT", 21, "R", [["ctrl+Pause", "y"]], False)]
# After function 0: Print Screen, a plain key (the reference read), Ctrl-C, Ctrl-Break.
SILENCED = ("A.TXT", 1, "WRRR", [["Print"], ["x"], ["ctrl+c", "x"], ["ctrl+Pause", "y"]], True)
BREAK_KEYS = ("ctrl+c", "ctrl+Pause")


def plain_lines():
    lines = []
    for i, (report, first, steps, _, _) in enumerate(PLAIN):
        lines += [f"BREAKS {report} N {first:02} {steps}"] + errorlevel_lines(report[0] + "ST.TXT", f"P{i}")
    return lines


def drive(box, runs):
    """Keys for every step of the runs, each once BREAKS is ready for it.
    A program that DOS ends on a break writes no READY for its next step."""
    box.start()
    for _, first, _, keys, survives in runs:
        for i, step_keys in enumerate(keys):
            step = first + i
            box.wait_for(f"READY{step:02}.TXT")
            box.key(*step_keys)
            box.send(f"GO{step:02}.TXT")
            if not survives and any(k in BREAK_KEYS for k in step_keys):
                break
    box.finish()


def steps_done(text):
    return [int(l.split()[1], 16) for l in text.splitlines() if l.startswith("STEP ")]


def counters(text):
    """{step: (C23, C05, PS)} from a BREAKS report."""
    out, current = {}, {}
    for line in text.splitlines():
        f = line.split()
        if f and f[0] in ("C23", "C05", "PS"):
            current[f[0]] = int(f[1], 16)
        elif f and f[0] == "STEP":
            out[int(f[1], 16)] = (current.get("C23"), current.get("C05"), current.get("PS"))
    return out


def check_breaks(ctx):
    # The keys before function 0, without the manager and then with it.
    box = ctx.run(PROGRAMS, bound=90.0, input=True)
    box.batch(plain_lines())
    with box:
        drive(box, PLAIN)
        without = {r: (box.text(r), box.text(r[0] + "ST.TXT")) for r, *_ in PLAIN}

    box = ctx.run(PROGRAMS, bound=90.0, input=True)
    report, first, steps, _, _ = SILENCED
    box.batch(["KORVE"] + plain_lines() + ["CLS", f"BREAKS {report} F {first:02} {steps}"]
              + errorlevel_lines("AST.TXT", "S"))
    with box:
        drive(box, PLAIN + [SILENCED])
        for r, *_ in PLAIN:
            got = (box.text(r), box.text(r[0] + "ST.TXT"))
            expect(got == without[r], f"before function 0 the manager changed what the keys do: "
                                      f"{r} reads\n{got[0]}status {got[1]}\nwithout the manager\n"
                                      f"{without[r][0]}status {without[r][1]}")
        b_text = without["B.TXT"][0]
        expect(steps_done(b_text) == [11] and counters(b_text)[11][1] == 1,
               f"without the manager, Print Screen raised no INT 05h or Ctrl-C did not end the program:\n{b_text}")
        expect(steps_done(without["C.TXT"][0]) == [], f"Ctrl-Break did not end the program:\n{without['C.TXT'][0]}")

        text = box.text(report)
        status = box.text("AST.TXT")
        expect(steps_done(text) == [1, 2, 3, 4] and status == "0",
               f"after function 0 the client did not read on through the breaks (status {status}):\n{text}")
        vectors = vector_lines(text)
        lo = far_linear(vectors[0x23]) & ~0xF
        expect(far_linear(vectors[0x05]) - lo < 0x1000,
               f"after function 0 INT 23h is {vectors[0x23]} and INT 05h {vectors[0x05]}: not the manager's")
        count = counters(text)
        expect(count[1][1] == 1 and count[1][2] == count[2][2],
               f"Print Screen: {count[1][1]} INT 05h, status byte {count[1][2]:02X}h")
        expect(count[2][0] == 0, f"a plain key raised INT 23h {count[2][0]} times")
        expect(count[3][0] > count[2][0] and count[4][0] > count[3][0],
               f"INT 23h raised {count[3][0] - count[2][0]} times by Ctrl-C, "
               f"{count[4][0] - count[3][0]} by Ctrl-Break")
        probes = parse_probes(text)
        ref = probes["R02"][1]
        expect(ref[0] & 0xFF == ord("x"), f"the plain read returned AL {ref[0] & 0xFF:02X}h, want 78h")
        for case in ("R03", "R04"):
            regs_in, regs_out = probes[case]
            diff = regs_diff([regs_out[0] & ~0xFF] + regs_out[1:], [ref[0] & ~0xFF] + ref[1:])
            expect(not diff, f"{case}: the read through a break changed {diff}")
        # DOS echoes ^C for each break it takes; the manager's handlers add nothing.
        before = Screen.from_dump(box.read("BRKA.SCR"))
        after = Screen.from_dump(box.read("BRKB.SCR"))
        extra = [r for r in range(25) if after.chars[r] != before.chars[r] or after.attrs[r] != before.attrs[r]]
        expect(extra and all("".join(after.chars[r]).rstrip() == "^C" for r in extra),
               "the screen across the breaks changed beyond DOS's ^C: rows "
               + ", ".join(f"{r} |{''.join(after.chars[r]).rstrip()}|" for r in extra))
        ctx.note(f"breaks: INT 23h {count[3][0] - count[2][0]} times for Ctrl-C, "
                 f"{count[4][0] - count[3][0]} for Ctrl-Break, each read returned AL 03h; "
                 f"{len(extra)} ^C rows from DOS")


CHECKS = [check_breaks]
