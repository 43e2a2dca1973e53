#!/usr/bin/env python3
"""End-to-end checks of KORVE.COM in DOSBox, by group.

    checks.py [--dos DIR] GROUP...

DIR holds KORVE.COM and the test clients (default: build/dos beside this
folder). Each group is one CTest test; each check in it runs DOSBox one or
more times, bounded in time, and fails with what the DOS side wrote and
what its screen showed.
"""

import argparse
import os
import sys
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from dosbox import DosBox, RunFailed, errorlevel_lines, render_screen, run_batch  # noqa: E402
from expect import (TEXTS, Screen, SysDump, linear, notice_line,  # noqa: E402
                    parse_lines, screen_diff, vec)

RESIDENT_PARAGRAPHS = 3000
INSTALL_TOOLS = ["KORVE.COM", "SCRDUMP.COM", "SYSDUMP.COM", "PUT.COM", "SET61.COM", "PAINT.COM",
                 "HOOK09.COM"]


class Context:
    def __init__(self, dos_dir):
        self.dos = dos_dir
        with open(os.path.join(dos_dir, "KORVE.COM"), "rb") as f:
            self.image = f.read()
        self.texts = dict(TEXTS)
        self.texts[10] = notice_line(self.image)
        self.runs = {}
        self.notes = []


def expect(cond, message):
    if not cond:
        raise AssertionError(message)


def expected_console(ctx, numbers, attr):
    """The screen after CLS (and PAINT attr) and the given texts from row 0."""
    s = Screen(attr)
    for n in numbers:
        s.write(ctx.texts[n], attr & 0x7F)
    return s


def resident_range(dump, who="KORVE"):
    block = dump.program_block(who)
    expect(block is not None, f"no memory block owned by {who} in the DOS memory chain: {dump.blocks}")
    psp, size = block
    expect(size == RESIDENT_PARAGRAPHS,
           f"{who} keeps {size} paragraphs resident, not {RESIDENT_PARAGRAPHS}")
    return psp * 16, (psp + size) * 16


def expect_vectors_kept(before, after, numbers, when):
    for n in numbers:
        expect(after.vectors[n] == before.vectors[n],
               f"INT {n:02X}h {when}: {vec(after.vectors[n])}, was {vec(before.vectors[n])}")


# ---- installation ----

# First starts: what runs before KORVE, the texts it must write, the screen attribute.
FIRST_START_CASES = [
    ("null INT 61h vector, as DOSBox has it", [], [8, 9, 10, 11, 12], 0x07),
    ("INT 61h held by a handler that leaves AX alone", ["SET61"], [7, 8, 9, 10, 11, 12], 0x07),
    ("attribute under the cursor has the blink bit", ["PAINT 9E"], [8, 9, 10, 11, 12], 0x9E),
]


def check_first_start(ctx):
    for name, pre, texts, attr in FIRST_START_CASES:
        lines = ["CLS"] + pre + ["SYSDUMP BEFORE.TXT", "KORVE"]
        lines += errorlevel_lines("STATUS.TXT", "S")
        lines += ["SCRDUMP FIRST.SCR", "SYSDUMP AFTER.TXT"]
        box = run_batch(ctx.dos, INSTALL_TOOLS, lines)
        with box:
            where = f"[{name}]"
            got = Screen.from_dump(box.read("FIRST.SCR"))
            diff = screen_diff(got, expected_console(ctx, texts, attr))
            expect(not diff, f"{where} console texts differ:\n{diff}")
            status = box.text("STATUS.TXT")
            expect(status == "0", f"{where} exit status {status}, want 0")
            before = SysDump(box.text("BEFORE.TXT"))
            after = SysDump(box.text("AFTER.TXT"))
            lo, hi = resident_range(after)
            for n in (0x08, 0x09, 0x61):
                v = after.vectors[n]
                expect(lo <= linear(v) < hi,
                       f"{where} INT {n:02X}h is {vec(v)}, outside the resident manager "
                       f"({lo:05X}h..{hi:05X}h)")
            others = [n for n in range(256) if n not in (0x08, 0x09, 0x61)]
            expect_vectors_kept(before, after, others, f"after the start {where}")


def check_second_start(ctx):
    # HOOK09 puts a keyboard utility in front of the manager; the second start's
    # presence test must put the manager's keyboard handler back in front.
    lines = ["CLS", "KORVE", "SYSDUMP FIRST.TXT", "HOOK09", "CLS", "SYSDUMP BEFORE.TXT", "KORVE"]
    lines += errorlevel_lines("STATUS.TXT", "S")
    lines += ["SCRDUMP SECOND.SCR", "SYSDUMP AFTER.TXT"]
    box = run_batch(ctx.dos, INSTALL_TOOLS, lines)
    with box:
        got = Screen.from_dump(box.read("SECOND.SCR"))
        diff = screen_diff(got, expected_console(ctx, [4, 5, 6], 0x07))
        expect(not diff, f"second start: console texts differ:\n{diff}")
        status = box.text("STATUS.TXT")
        expect(status == "1", f"second start: exit status {status}, want 1")
        first = SysDump(box.text("FIRST.TXT"))
        before = SysDump(box.text("BEFORE.TXT"))
        after = SysDump(box.text("AFTER.TXT"))
        hook = before.program_block("HOOK09")
        expect(hook is not None and before.vectors[0x09][0] == hook[0],
               f"HOOK09 did not take INT 09h (it is {vec(before.vectors[0x09])})")
        expect(after.vectors[0x09] == first.vectors[0x09],
               f"second start: INT 09h is {vec(after.vectors[0x09])}, not the resident keyboard "
               f"handler {vec(first.vectors[0x09])}")
        others = [n for n in range(256) if n != 0x09]
        expect_vectors_kept(before, after, others, "after the second start")
        korves = [b for b in after.blocks if b[3] == "KORVE" and b[1] == b[0] + 1]
        expect(len(korves) == 1, f"second start: {len(korves)} copies of KORVE own memory")


# ---- the state block and the service interrupt ----

REG_NAMES = ["EAX", "EBX", "ECX", "EDX", "ESI", "EDI", "EBP", "DS", "ES", "FS", "GS", "FLAGS", "SP"]


def parse_probes(text):
    """{case: (in, out)} from the "P" lines of SVCTEST and SILENT."""
    probes = {}
    for line in text.splitlines():
        f = line.split()
        if f and f[0] == "P":
            values = [int(x, 16) for x in f[2:]]
            probes[f[1]] = (values[:13], values[13:])
    return probes


def regs_diff(got, want):
    return ", ".join(f"{n} {g:X}h (want {w:X}h)" for n, g, w in zip(REG_NAMES, got, want) if g != w)


def service_run(ctx):
    """One run for the service and block checks: SYSDUMP before and after the
    start (for the vectors and the resident range), then SVCTEST."""
    if "service" not in ctx.runs:
        lines = ["SYSDUMP BEFORE.TXT", "KORVE", "SYSDUMP AFTER.TXT", "SVCTEST SVC.TXT"]
        box = run_batch(ctx.dos, ["KORVE.COM", "SYSDUMP.COM", "PUT.COM", "SVCTEST.COM"], lines)
        with box:
            ctx.runs["service"] = {n: box.text(n) for n in ("BEFORE.TXT", "AFTER.TXT", "SVC.TXT")}
    return ctx.runs["service"]


def block_bytes(svc_text):
    data = bytearray()
    for line in svc_text.splitlines():
        f = line.split()
        if f and f[0] == "B":
            expect(int(f[1], 16) == len(data), "SVCTEST block lines out of order")
            data += bytes.fromhex(f[2])
    return bytes(data)


def word(b, off):
    return b[off] | (b[off + 1] << 8)


# Service functions: AX in, then AX and BX out (None: as they went in; "S": the block segment).
SERVICE_CASES = [
    (0x0000, 0xFFFF, None),
    (0x0002, "S", 0x0008),
    (0x0003, None, None),
    (0x0004, "S", 0x0016),
    (0x0005, "S", 0x001A),
    (0x0006, "S", 0x000C),
    (0x0007, None, None),
    (0x0100, None, None),
    (0xFFFF, None, None),
]


def check_service(ctx):
    run = service_run(ctx)
    svc = run["SVC.TXT"]
    probes = parse_probes(svc)
    after = SysDump(run["AFTER.TXT"])
    lo, hi = resident_range(after)
    seg = word(block_bytes(svc), 0x02)
    expect(lo <= seg * 16 < hi, f"block segment {seg:04X}h lies outside the resident manager")
    for ax, want_ax, want_bx in SERVICE_CASES:
        for pattern in "SC":
            case = f"F{ax:04X}-{pattern}"
            expect(case in probes, f"SVCTEST has no result for {case}")
            regs_in, regs_out = probes[case]
            want = list(regs_in)
            if want_ax is not None:
                want[0] = (want[0] & 0xFFFF0000) | (seg if want_ax == "S" else want_ax)
            if want_bx is not None:
                want[1] = (want[1] & 0xFFFF0000) | want_bx
            diff = regs_diff(regs_out, want)
            expect(not diff, f"function {ax:04X}h ({case}): {diff}")
    # Function 1: high word in AX, low in BX; the register halves outside AX and BX kept.
    values = []
    for case in ("F0001-S", "F0001-C"):
        regs_in, regs_out = probes[case]
        want = list(regs_in)
        want[0] = (want[0] & 0xFFFF0000) | (regs_out[0] & 0xFFFF)
        want[1] = (want[1] & 0xFFFF0000) | (regs_out[1] & 0xFFFF)
        diff = regs_diff(regs_out, want)
        expect(not diff, f"function 1 ({case}): {diff}")
        values.append(((regs_out[0] & 0xFFFF) << 16) | (regs_out[1] & 0xFFFF))
    t = parse_lines(svc)["T"]
    direct1, service, direct2 = (int(x, 16) for x in t)
    expect(direct1 == service == direct2,
           f"with interrupts off, tick_count read directly {direct1:X}h, by function 1 {service:X}h, "
           f"directly again {direct2:X}h")
    expect(0 < values[0] <= values[1] <= service,
           f"function 1 gave {values[0]:X}h, then {values[1]:X}h, then {service:X}h")
    # Function 0 puts the manager's handlers on INT 05h, 23h, 24h and 09h.
    vectors = {int(f[1], 16): f[2] for f in (l.split() for l in svc.splitlines()) if f and f[0] == "VEC"}
    for n in (0x05, 0x08, 0x09, 0x23, 0x24, 0x61):
        s_, o_ = (int(x, 16) for x in vectors[n].split(":"))
        expect(lo <= s_ * 16 + o_ < hi,
               f"after function 0, INT {n:02X}h is {vectors[n]}, outside the resident manager")
    for n in (0x08, 0x09, 0x61):
        expect(vectors[n] == vec(after.vectors[n]),
               f"after function 0, INT {n:02X}h is {vectors[n]}, the installer left {vec(after.vectors[n])}")


def check_block(ctx):
    run = service_run(ctx)
    b = block_bytes(run["SVC.TXT"])
    before = SysDump(run["BEFORE.TXT"])
    seg = word(b, 0x02)
    fields = [
        ("signature_ptr", (word(b, 0x00), word(b, 0x02)), (0x0028, seg)),
        ("ident_ptr", (word(b, 0x10), word(b, 0x12)), (0x0043, seg)),
        ("heap_length", word(b, 0x04), 1024),
        ("stack_length", word(b, 0x06), 528),
        ("installed_flag", word(b, 0x0E), 1),
        ("old_timer_vector", (word(b, 0x22), word(b, 0x20)), before.vectors[0x08]),
        ("old_keyboard_vector", (word(b, 0x26), word(b, 0x24)), before.vectors[0x09]),
        ("last_scan_code high byte", b[0x15], 0),
    ]
    for name, got, want in fields:
        expect(got == want, f"{name} reads {got}, want {want}")
    function2 = parse_probes(run["SVC.TXT"])["F0002-S"][1][0] & 0xFFFF
    expect(seg == function2, f"signature_ptr segment {seg:04X}h, function 2 gives {function2:04X}h")
    for name, off in (("signature_text", 0x28), ("ident_text", 0x43)):
        text = b[off:off + 27]
        expect(text[26] == 0 and all(0x20 <= c < 0x7F for c in text[:26]),
               f"{name} at +{off:02X}h is not 26 printable characters and a NUL: {text!r}")
    # The console texts, NUL-terminated, in their order from +5Eh.
    at = 0x5E
    for n in range(1, 14):
        end = b.index(b"\0", at)
        got = b[at:end].decode("latin1")
        expect(got == ctx.texts[n], f"console text {n} at +{at:02X}h is {got!r}, want {ctx.texts[n]!r}")
        at = end + 1
    expect(ctx.texts[10].endswith("\r\n") and "\0" not in ctx.texts[10], "text 10 must end in CR LF")


# ---- timer ----

PIT_HZ = 1193182
RATE = PIT_HZ / 5965
BIOS_TICKS_A_DAY = 0x1800B0


def check_timer(ctx):
    box = run_batch(ctx.dos, ["KORVE.COM", "PUT.COM", "TIMER.COM"], ["KORVE", "TIMER TIMER.TXT"])
    with box:
        samples = [tuple(int(x, 16) for x in l.split()[1:]) for l in box.text("TIMER.TXT").splitlines()
                   if l.startswith("S ")]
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
    ctx.notes.append(f"timer: {rate:.3f} counts/s over {dt:.2f} s emulated, "
                     f"{len(edges)} BIOS ticks, one per 11 counts")


# ---- silent handlers ----

def check_silent(ctx):
    lines = ["KORVE", "SYSDUMP AFTER.TXT", "SILENT SILENT.TXT"]
    box = run_batch(ctx.dos, ["KORVE.COM", "SYSDUMP.COM", "PUT.COM", "SILENT.COM"], lines)
    with box:
        text = box.text("SILENT.TXT")
        screens = box.read("SILENT1.SCR"), box.read("SILENT2.SCR")
        after = SysDump(box.text("AFTER.TXT"))
    expect(parse_lines(text).get("PRESENT") == ["0001"], "SILENT found no manager")
    lo, hi = resident_range(after)
    for f in (l.split() for l in text.splitlines()):
        if f and f[0] == "VEC":
            s_, o_ = (int(x, 16) for x in f[2].split(":"))
            expect(lo <= s_ * 16 + o_ < hi, f"after function 0, INT {f[1]}h is {f[2]}, not the manager's")
    probes = parse_probes(text)
    expect(len(probes) == 10, f"SILENT recorded {len(probes)} probes, want 10")
    for case, (regs_in, regs_out) in probes.items():
        diff = regs_diff(regs_out, regs_in)
        expect(not diff, f"{case}: the handler changed {diff}")
    diff = screen_diff(Screen.from_dump(screens[1]), Screen.from_dump(screens[0]))
    expect(not diff, f"the screen changed across INT 05h, 23h, 24h and function 3:\n{diff}")


# ---- input through a private X server ----

def x11_run(ctx, programs, lines):
    box = DosBox(ctx.dos, ["KORVE.COM", "PUT.COM"] + programs, bound=60.0, x11=True)
    box.batch(["KORVE"] + lines)
    return box.start()


def driver_position(px, py, size):
    """Where DOSBox's mouse driver puts the pointer at window pixel (px, py) in
    80x25 text mode (720x400 driver pixels over the window, y in 8/16 of them),
    before the ranges clamp it."""
    w, h = size
    return int(px / (w - 1) * 720), int(py / (h - 1) * 400 * 8 / 16)


def mouse_results(box, text, steps):
    ptr = parse_lines(text).get("PTR")
    expect(ptr is not None, f"MOUSE found no manager: {text!r}")
    expect(ptr[0].endswith(":0016") and ptr[1].endswith(":001A") and ptr[0][:4] == ptr[1][:4],
           f"functions 4 and 5 gave {ptr[0]} and {ptr[1]}")
    results = [[int(v, 16) for v in l.split()[1:]] for l in text.splitlines() if l.startswith("R ")]
    expect(len(results) == len(steps), f"MOUSE recorded {len(results)} of {len(steps)} steps:\n{text}")
    return results


def check_mouse(ctx):
    box = x11_run(ctx, ["MOUSE.COM"], ["MOUSE MOUSE.TXT"])
    with box:
        box.wait_for("READY01.TXT", "MOUSE started")
        w, h = box.window_size()
        # (action, argument, buttons left/middle/right held afterwards)
        steps = [
            ("move", (100, 100), (0, 0, 0)),
            ("down", 1, (1, 0, 0)),
            ("move", (40, 60), (1, 0, 0)),
            ("up", 1, (0, 0, 0)),
            ("down", 3, (0, 0, 1)),
            ("up", 3, (0, 0, 0)),
            ("move", (w - 1, h - 1), (0, 0, 0)),
            ("move", (0, 0), (0, 0, 0)),
            ("move", (w - 1, 0), (0, 0, 0)),
            ("down", 3, (0, 0, 1)),
            ("down", 1, (1, 0, 1)),
            ("up", 3, (1, 0, 0)),
            ("up", 1, (0, 0, 0)),
        ]
        expected = []
        x = y = 0
        for i, (action, arg, buttons) in enumerate(steps, 1):
            box.wait_for(f"READY{i:02}.TXT")
            if action == "move":
                box.mouse_move(*arg)
                dx, dy = driver_position(arg[0], arg[1], (w, h))
                x, y = min(dx, 200), min(dy, 200)
            else:
                box.mouse_button(arg, action == "down")
            # The driver's rounding: a pixel or two either way.
            want = (max(x - 2, 0), x + 2, max(y - 2, 0), y + 2) + buttons
            expected.append((action, arg, want))
            box.send(f"GO{i:02}.TXT", " ".join(f"{v:X}" for v in want).encode())
        box.wait_for(f"READY{len(steps) + 1:02}.TXT")
        box.send(f"GO{len(steps) + 1:02}.TXT", b"END")
        box.finish()
        text = box.text("MOUSE.TXT")
    results = mouse_results(box, text, steps)
    for (action, arg, want), (step, mx, my, left, middle, right, _ok) in zip(expected, results):
        inside = want[0] <= mx <= want[1] and want[2] <= my <= want[3]
        expect(inside and (left, middle, right) == want[4:],
               f"step {step} ({action} {arg}): block reads x={mx} y={my} buttons "
               f"{left}/{middle}/{right}, want x {want[0]}..{want[1]} y {want[2]}..{want[3]} "
               f"buttons {want[4]}/{want[5]}/{want[6]}")


# With DOSBox capturing the mouse (autolock), the middle button reaches the
# driver too. The first click only captures: its press is swallowed and its
# release arrives alone. Motion is relative then, so positions are only held
# to the ranges, 0 to 200.
CAPTURED_STEPS = [
    ("click", 1, (0, 0, 0)),
    ("down", 2, (0, 1, 0)),
    ("down", 1, (1, 1, 0)),
    ("up", 2, (1, 0, 0)),
    ("down", 3, (1, 0, 1)),
    ("up", 1, (0, 0, 1)),
    ("up", 3, (0, 0, 0)),
]


def check_mouse_captured(ctx):
    box = DosBox(ctx.dos, ["KORVE.COM", "PUT.COM", "MOUSE.COM"], bound=60.0, x11=True, autolock=True)
    box.batch(["KORVE", "MOUSE MOUSE.TXT"])
    with box.start():
        for i, (action, button, held) in enumerate(CAPTURED_STEPS, 1):
            box.wait_for(f"READY{i:02}.TXT", "MOUSE started" if i == 1 else None)
            if action == "click":
                box.mouse_button(button, True)
                box.mouse_button(button, False)
            else:
                box.mouse_button(button, action == "down")
            box.send(f"GO{i:02}.TXT", " ".join(f"{v:X}" for v in (0, 200, 0, 200) + held).encode())
        n = len(CAPTURED_STEPS) + 1
        box.wait_for(f"READY{n:02}.TXT")
        box.send(f"GO{n:02}.TXT", b"END")
        box.finish()
        text = box.text("MOUSE.TXT")
    results = mouse_results(box, text, CAPTURED_STEPS)
    for (action, button, held), (step, mx, my, left, middle, right, _ok) in zip(CAPTURED_STEPS, results):
        expect((left, middle, right) == held and mx <= 200 and my <= 200,
               f"step {step} ({action} button {button}): x={mx} y={my} buttons {left}/{middle}/{right}, "
               f"want buttons {held[0]}/{held[1]}/{held[2]} inside 0..200")


# Keys typed after Pause and what INT 16h must return for them (scan code, ASCII).
TYPED_KEYS = [("k", 0x256B), ("q", 0x1071), ("3", 0x0433), ("Return", 0x1C0D)]


def check_pause(ctx):
    box = x11_run(ctx, ["PAUSEKEY.COM"], ["PAUSEKEY PAUSE.TXT"])
    with box:
        box.wait_for("READY01.TXT", "PAUSEKEY started")
        box.key("Pause")
        box.send("GO01.TXT")
        box.wait_for("READY02.TXT")
        box.key(*[k for k, _ in TYPED_KEYS])
        box.send("GO02.TXT", f"{len(TYPED_KEYS):X}".encode())
        box.wait_for("READY03.TXT")
        box.key("Pause")
        box.send("GO03.TXT")
        box.finish()
        text = box.text("PAUSE.TXT")
    lines = [l.split() for l in text.splitlines() if l.strip()]
    flags = {f[0]: int(f[1], 16) for f in lines if f[0] in ("F1", "F2", "F3")}
    cleared = [int(f[1], 16) for f in lines if f[0] == "C"]
    keys = [int(f[1], 16) for f in lines if f[0] == "K"]
    expect(cleared == [0, 0], f"pause_flag after a client wrote 0: {cleared}\n{text}")
    expect(flags.get("F1") == 1, f"pause_flag after the Pause key: {flags.get('F1')}\n{text}")
    expect(parse_lines(text).get("B") == ["0000"], f"the Pause key left keys in the BIOS buffer:\n{text}")
    want = [code for _, code in TYPED_KEYS]
    expect(keys == want, "keys read by INT 16h after Pause: "
           + " ".join(f"{k:04X}" for k in keys) + ", want " + " ".join(f"{k:04X}" for k in want))
    expect(flags.get("F2") == 0, f"ordinary keys raised pause_flag: {flags.get('F2')}")
    expect(flags.get("F3") == 1, f"pause_flag after a second Pause: {flags.get('F3')}")


# ---- the programs for users ----

def check_clients(ctx):
    lines = ["EXAMPLE > EX0.TXT"] + errorlevel_lines("EXST0.TXT", "A")
    lines += ["KORVEMON > MON0.TXT"] + errorlevel_lines("MONST0.TXT", "B")
    lines += ["KORVE", "EXAMPLE > EX1.TXT"] + errorlevel_lines("EXST1.TXT", "C")
    lines += ["KORVEMON /T 2"] + errorlevel_lines("MONST1.TXT", "D") + ["SCRDUMP MON.SCR"]
    box = run_batch(ctx.dos, ["KORVE.COM", "PUT.COM", "SCRDUMP.COM", "EXAMPLE.COM", "KORVEMON.COM"], lines)
    with box:
        out = {n: box.text(n) for n in ("EX0.TXT", "EXST0.TXT", "MON0.TXT", "MONST0.TXT", "EX1.TXT",
                                        "EXST1.TXT", "MONST1.TXT")}
        screen = render_screen(box.read("MON.SCR"))
    # Without a manager (DOSBox's INT 61h vector is null) both say so and end with 1.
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


GROUPS = {
    "install": [check_first_start, check_second_start],
    "service": [check_block, check_service],
    "timer": [check_timer],
    "silent": [check_silent],
    "mouse": [check_mouse, check_mouse_captured],
    "pause": [check_pause],
    "clients": [check_clients],
}


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--dos", help="folder with KORVE.COM and the test clients")
    ap.add_argument("groups", nargs="+", choices=sorted(GROUPS))
    args = ap.parse_args(argv)
    from dosbox import find_dos_dir
    ctx = Context(find_dos_dir(args.dos))
    failed = 0
    for g in args.groups:
        for check in GROUPS[g]:
            t0 = time.monotonic()
            try:
                check(ctx)
            except (AssertionError, RunFailed) as e:
                failed += 1
                print(f"FAIL {check.__name__} ({time.monotonic() - t0:.1f} s)\n{e}\n")
            except Exception:
                failed += 1
                print(f"ERROR {check.__name__}\n{traceback.format_exc()}")
            else:
                print(f"ok   {check.__name__} ({time.monotonic() - t0:.1f} s)")
    for note in ctx.notes:
        print("note " + note)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
