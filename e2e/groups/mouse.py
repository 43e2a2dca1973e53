"""Mouse tracking: the position and the three buttons as the emulator's own
mouse driver reports them, read through the pointers of functions 4 and 5."""

from expect import parse_lines
from groups.common import expect

EMULATORS = ("dosbox", "dosboxx")

RANGE = 200  # the manager sets the driver's x and y ranges to 0..200

# (action, argument, buttons left/middle/right held afterwards); moves go to a
# fraction of the screen, buttons are numbered 1 left, 2 middle, 3 right.
STEPS = [
    ("move", (0.15, 0.25), (0, 0, 0)),
    ("down", 1, (1, 0, 0)),
    ("move", (0.06, 0.15), (1, 0, 0)),
    ("up", 1, (0, 0, 0)),
    ("down", 3, (0, 0, 1)),
    ("up", 3, (0, 0, 0)),
    ("move", (1.0, 1.0), (0, 0, 0)),
    ("move", (0.0, 0.0), (0, 0, 0)),
    ("move", (1.0, 0.0), (0, 0, 0)),
    ("down", 3, (0, 0, 1)),
    ("down", 1, (1, 0, 1)),
    ("up", 3, (1, 0, 0)),
    ("up", 1, (0, 0, 0)),
]

# The middle button. DOSBox without mouse capture keeps it for itself (it
# toggles the capture), so there it is checked captured (check_mouse_captured).
MIDDLE_STEPS = [
    ("down", 2, (0, 1, 0)),
    ("down", 1, (1, 1, 0)),
    ("up", 2, (1, 0, 0)),
    ("down", 3, (1, 0, 1)),
    ("up", 1, (0, 0, 1)),
    ("up", 3, (0, 0, 0)),
]


def mouse_results(text, steps):
    ptr = parse_lines(text).get("PTR")
    expect(ptr is not None, f"MOUSE found no manager: {text!r}")
    expect(ptr[0].endswith(":0016") and ptr[1].endswith(":001A") and ptr[0][:4] == ptr[1][:4],
           f"functions 4 and 5 gave {ptr[0]} and {ptr[1]}")
    results = [[int(v, 16) for v in l.split()[1:]] for l in text.splitlines() if l.startswith("R ")]
    expect(len(results) == len(steps), f"MOUSE recorded {len(results)} of {len(steps)} steps:\n{text}")
    return results


def drive_mouse(box, steps, act):
    """Runs MOUSE through the steps: for each, `act` moves or clicks and gives
    the block values expected (x lo, x hi, y lo, y hi, left, middle, right),
    which MOUSE waits for. Returns MOUSE's report."""
    for i, step in enumerate(steps, 1):
        box.wait_for(f"READY{i:02}.TXT", "MOUSE started" if i == 1 else None)
        want = act(step)
        box.send(f"GO{i:02}.TXT", " ".join(f"{v:X}" for v in want).encode())
    n = len(steps) + 1
    box.wait_for(f"READY{n:02}.TXT")
    box.send(f"GO{n:02}.TXT", b"END")
    box.finish()
    return box.text("MOUSE.TXT")


def check_mouse(ctx):
    steps = STEPS + (MIDDLE_STEPS if ctx.emulator == "dosboxx" else [])
    box = ctx.run(["KORVE.COM", "PUT.COM", "MOUSE.COM"], bound=60.0, input=True)
    box.batch(["KORVE", "MOUSE MOUSE.TXT"])
    where = (0, RANGE, 0, RANGE)
    wants = []

    def act(step):
        nonlocal where
        action, arg, buttons = step
        if action == "move":
            where = tuple(min(v, RANGE) for v in box.mouse_to(*arg))
        else:
            box.mouse_button(arg, action == "down")
        wants.append(where + buttons)
        return wants[-1]

    with box.start():
        text = drive_mouse(box, steps, act)
        results = mouse_results(text, steps)
        for (action, arg, _), want, (step, mx, my, left, middle, right, _ok) in zip(steps, wants, results):
            inside = want[0] <= mx <= want[1] and want[2] <= my <= want[3]
            expect(inside and (left, middle, right) == want[4:],
                   f"step {step} ({action} {arg}): block reads x={mx} y={my} buttons "
                   f"{left}/{middle}/{right}, want x {want[0]}..{want[1]} y {want[2]}..{want[3]} "
                   f"buttons {want[4]}/{want[5]}/{want[6]}")


# With DOSBox capturing the mouse (autolock), the middle button reaches the
# driver too. The first click only captures: its press is swallowed and its
# release arrives alone. Motion is relative then, so positions are only held
# to the ranges, 0 to 200.
CAPTURED_STEPS = [("click", 1, (0, 0, 0))] + MIDDLE_STEPS


def check_mouse_captured(ctx):
    box = ctx.run(["KORVE.COM", "PUT.COM", "MOUSE.COM"], bound=60.0, input=True, autolock=True)
    box.batch(["KORVE", "MOUSE MOUSE.TXT"])

    def act(step):
        action, button, held = step
        if action == "click":
            box.mouse_button(button, True)
            box.mouse_button(button, False)
        else:
            box.mouse_button(button, action == "down")
        return (0, RANGE, 0, RANGE) + held

    with box.start():
        text = drive_mouse(box, CAPTURED_STEPS, act)
        results = mouse_results(text, CAPTURED_STEPS)
        for (action, button, held), (step, mx, my, left, middle, right, _ok) in zip(CAPTURED_STEPS, results):
            expect((left, middle, right) == held and mx <= RANGE and my <= RANGE,
                   f"step {step} ({action} button {button}): x={mx} y={my} buttons {left}/{middle}/{right}, "
                   f"want buttons {held[0]}/{held[1]}/{held[2]} inside 0..{RANGE}")


CHECKS = {"dosbox": [check_mouse, check_mouse_captured], "dosboxx": [check_mouse]}
