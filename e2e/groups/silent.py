"""The silent handlers raised by software after function 0: INT 05h, 23h
and function 3 change no register, no flag and nothing on the screen; INT
24h answers AL = 3 (Fail) and changes nothing else."""

from expect import Screen, SysDump, far_linear, parse_lines, parse_probes, regs_diff, screen_diff, vector_lines
from groups.common import expect, resident_range

EMULATORS = ("dosbox", "dosboxx")
CRITICAL_ERROR_FAIL = 3   # INT 24h's answer in AL: Fail


def check_silent(ctx):
    lines = ["KORVE", "SYSDUMP AFTER.TXT", "SILENT SILENT.TXT"]
    with ctx.batch(["KORVE.COM", "SYSDUMP.COM", "PUT.COM", "SILENT.COM"], lines) as box:
        text = box.text("SILENT.TXT")
        screens = box.read("SILENT1.SCR"), box.read("SILENT2.SCR")
        after = SysDump(box.text("AFTER.TXT"))
        expect(parse_lines(text).get("PRESENT") == ["0001"], "SILENT found no manager")
        lo, hi = resident_range(after)
        for n, v in vector_lines(text).items():
            expect(lo <= far_linear(v) < hi, f"after function 0, INT {n:02X}h is {v}, not the manager's")
        probes = parse_probes(text)
        expect(len(probes) == 10, f"SILENT recorded {len(probes)} probes, want 10")
        for case, (regs_in, regs_out) in probes.items():
            want = list(regs_in)
            if case.startswith("I24"):
                want[0] = (want[0] & ~0xFF) | CRITICAL_ERROR_FAIL
            diff = regs_diff(regs_out, want)
            expect(not diff, f"{case}: the handler changed {diff}")
        diff = screen_diff(Screen.from_dump(screens[1]), Screen.from_dump(screens[0]))
        expect(not diff, f"the screen changed across INT 05h, 23h, 24h and function 3:\n{diff}")


CHECKS = [check_silent]
