"""The Pause key from the emulator's keyboard: pause_flag raised, the whole
key sequence seen (last_scan_code C5h), nothing left in the BIOS buffer,
ordinary keys still reaching INT 16h afterwards, and Num Lock toggled by
each Pause (the BIOS takes the 1Dh 45h that the manager passes on, Ctrl and
Num Lock, as a Num Lock key)."""

from expect import parse_lines
from groups.common import expect

EMULATORS = ("dosbox", "dosboxx")

NUM_LOCK = 0x20   # bit 5 of the BIOS keyboard flags at 0040:0017

# Keys typed after Pause and what INT 16h must return for them (scan code, ASCII).
TYPED_KEYS = [("k", 0x256B), ("q", 0x1071), ("3", 0x0433), ("Return", 0x1C0D)]


def check_pause(ctx):
    box = ctx.run(["KORVE.COM", "PUT.COM", "PAUSEKEY.COM"], bound=60.0, input=True)
    box.batch(["KORVE", "PAUSEKEY PAUSE.TXT"])
    with box.start():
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
        values = {f[0]: int(f[1], 16) for f in lines if f[0] in ("F1", "F2", "F3", "L1", "L3", "S0", "S1", "S3")}
        cleared = [int(f[1], 16) for f in lines if f[0] == "C"]
        keys = [int(f[1], 16) for f in lines if f[0] == "K"]
        expect(cleared == [0, 0], f"pause_flag after a client wrote 0: {cleared}\n{text}")
        for step in "13":
            expect(values.get("F" + step) == 1 and values.get("L" + step) == 0xC5,
                   f"after Pause (step {step}) pause_flag is {values.get('F' + step)} and last_scan_code "
                   f"{values.get('L' + step, 0):X}h, want 1 and C5h:\n{text}")
        expect(parse_lines(text).get("B") == ["0000"], f"the Pause key left keys in the BIOS buffer:\n{text}")
        want = [code for _, code in TYPED_KEYS]
        expect(keys == want, "keys read by INT 16h after Pause: "
               + " ".join(f"{k:04X}" for k in keys) + ", want " + " ".join(f"{k:04X}" for k in want))
        expect(values.get("F2") == 0, f"ordinary keys raised pause_flag: {values.get('F2')}")
        flags = [values.get(n) for n in ("S0", "S1", "S3")]
        expect(None not in flags and flags[1] == flags[0] ^ NUM_LOCK and flags[2] == flags[1] ^ NUM_LOCK,
               "0040:0017 before, after the first and after the second Pause: "
               + " ".join("--" if f is None else f"{f:02X}h" for f in flags) + f", want Num Lock ({NUM_LOCK:02X}h) "
               "toggled by each")
        ctx.note("0040:0017 before, after the first and after the second Pause: "
                 + " ".join(f"{f:02X}h" for f in flags))


CHECKS = [check_pause]
