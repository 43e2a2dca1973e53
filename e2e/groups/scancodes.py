"""The keyboard byte by byte on DOSBox-X, whose keyboard sends the Pause
key's six bytes on the press as a real one does, and whose keyboard
controller takes command D2h, so a test can put any byte on IRQ 1.

KEYLOG logs every byte twice: in front of the manager (all that reaches
INT 09h) and behind it (all that the manager passes on to the BIOS)."""

from groups.common import expect

EMULATORS = ("dosboxx",)

PAUSE = ["E1", "1D", "45", "E1", "9D", "C5"]

# (case, what the host does, GO text, bytes in front, bytes passed on,
#  pause_flag, last_scan_code, keys INT 16h returns afterwards)
CASES = [
    ("Pause key pressed: all six bytes, both E1h trapped",
     ("events", [("Pause", True)]), "K 6", PAUSE, ["1D", "45", "9D", "C5"], 1, 0xC5, []),
    ("Pause key released: no byte",
     ("events", [("Pause", False)]), "K 0", [], [], 0, 0xC5, []),
    ("Pause pressed again: the flag raised again",
     ("key", "Pause"), "K 6", PAUSE, ["1D", "45", "9D", "C5"], 1, 0xC5, []),
    ("a lone E1h through the controller",
     None, "I E1", ["E1"], [], 1, 0xE1, []),
    ("E1h, then the make and break codes of A",
     None, "I E1 1E 9E", ["E1", "1E", "9E"], ["1E", "9E"], 1, 0x9E, ["1E61"]),
    ("ordinary codes after it: A and B",
     None, "I 1E 9E 30 B0", ["1E", "9E", "30", "B0"], ["1E", "9E", "30", "B0"], 0, 0xB0, ["1E61", "3062"]),
    ("Ctrl+Pause (Break): no E1h, all passed on, the BIOS's break key",
     ("key", "ctrl+Pause"), "K 6", ["1D", "E0", "46", "E0", "C6", "9D"], ["1D", "E0", "46", "E0", "C6", "9D"],
     0, 0x9D, ["0000"]),
]


def parse_steps(text):
    """KEYLOG's report as {step: {"FRONT": [...], "BACK": [...], ...}}."""
    steps = {}
    current = None
    for line in text.splitlines():
        f = line.split()
        if not f:
            continue
        if f[0] == "S":
            current = steps.setdefault(int(f[1], 16), {})
        elif current is not None and f[0] in ("FRONT", "BACK", "KEYS"):
            current[f[0]] = f[1:]
        elif current is not None and f[0] in ("FLAG", "LAST"):
            current[f[0]] = int(f[1], 16)
    return steps


def check_scancodes(ctx):
    box = ctx.run(["KORVE.COM", "PUT.COM", "KEYLOG.COM"], bound=90.0, input=True)
    box.batch(["KEYLOG R", "KORVE", "KEYLOG KEYS.TXT"])
    with box.start():
        for i, (_, act, go, *_rest) in enumerate(CASES, 1):
            box.wait_for(f"READY{i:02}.TXT", "KEYLOG started" if i == 1 else None)
            if act and act[0] == "events":
                box.key_events(act[1])
            elif act:
                box.key(act[1])
            box.send(f"GO{i:02}.TXT", go.encode())
        n = len(CASES) + 1
        box.wait_for(f"READY{n:02}.TXT")
        box.send(f"GO{n:02}.TXT", b"END")
        box.finish()
        text = box.text("KEYS.TXT")
        expect("BACKLOG" in text, f"KEYLOG found no logger behind the manager:\n{text}")
        expect("NOINJECT" not in text, f"the keyboard controller did not take a byte:\n{text}")
        steps = parse_steps(text)
        for i, (case, _, _, front, back, flag, last, keys) in enumerate(CASES, 1):
            got = steps.get(i)
            expect(got is not None, f"[{case}] KEYLOG recorded no step {i}:\n{text}")
            want = {"FRONT": front, "BACK": back, "FLAG": flag, "LAST": last, "KEYS": keys}
            wrong = [f"{k} {got.get(k)} (want {v})" for k, v in want.items() if got.get(k) != v]
            expect(not wrong, f"[{case}] " + ", ".join(wrong))


CHECKS = [check_scancodes]
