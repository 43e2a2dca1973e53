"""The service interrupt and the state block: every function under two
register patterns, the tick count three ways, the block's fields and texts."""

from expect import SysDump, block_bytes, far_linear, parse_lines, parse_probes, regs_diff, vec, vector_lines, word
from groups.common import expect, resident_range

EMULATORS = ("dosbox", "dosboxx")


def service_run(ctx):
    """One run for the service and block checks: SYSDUMP before and after the
    start (for the vectors and the resident range), then SVCTEST."""
    if "service" not in ctx.runs:
        lines = ["SYSDUMP BEFORE.TXT", "KORVE", "SYSDUMP AFTER.TXT", "SVCTEST SVC.TXT"]
        with ctx.batch(["KORVE.COM", "SYSDUMP.COM", "PUT.COM", "SVCTEST.COM"], lines) as box:
            ctx.runs["service"] = {n: box.text(n) for n in ("BEFORE.TXT", "AFTER.TXT", "SVC.TXT")}
    return ctx.runs["service"]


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
    vectors = vector_lines(svc)
    for n in (0x05, 0x08, 0x09, 0x23, 0x24, 0x61):
        expect(lo <= far_linear(vectors[n]) < hi,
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


CHECKS = [check_block, check_service]
