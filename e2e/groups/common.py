"""What the check groups share: the context of one checks.py run and the
expectations that several groups hold the manager to."""

import os

from emulators import emulator_class, make_run, run_batch
from expect import TEXTS, Screen, linear, notice_line, vec

RESIDENT_PARAGRAPHS = 3000
PIT_HZ = 1193182
TIMER_DIVISOR = 5965
RATE = PIT_HZ / TIMER_DIVISOR
BIOS_TICKS_A_DAY = 0x1800B0


class Context:
    """One checks.py run: the folder of the DOS programs, the emulator, the
    manager's texts, runs shared between checks of a group, notes."""

    def __init__(self, dos_dir, emulator):
        self.dos = dos_dir
        self.emulator = emulator
        self.emulator_class = emulator_class(emulator)
        with open(os.path.join(dos_dir, "KORVE.COM"), "rb") as f:
            self.image = f.read()
        self.texts = dict(TEXTS)
        self.texts[10] = notice_line(self.image)
        self.runs = {}
        self.notes = []

    def run(self, programs, bound=30.0, input=False, **options):
        """A run on this context's emulator, not yet started."""
        return make_run(self.emulator, self.dos, programs, bound=bound, input=input, **options)

    def batch(self, programs, lines, bound=30.0, **options):
        """RUN.BAT to its end on this context's emulator; the finished run."""
        return run_batch(self.emulator, self.dos, programs, lines, bound=bound, **options)

    def note(self, text):
        self.notes.append(f"{self.emulator}: {text}")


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
    """The linear range of the resident copy of `who` in a SYSDUMP."""
    block = dump.program_block(who)
    expect(block is not None, f"no memory block owned by {who} in the DOS memory chain: {dump.blocks}")
    psp, size = block
    expect(size == RESIDENT_PARAGRAPHS,
           f"{who} keeps {size} paragraphs resident, not {RESIDENT_PARAGRAPHS}")
    return psp * 16, (psp + size) * 16


def expect_inside(v, lo, hi, what):
    expect(lo <= linear(v) < hi, f"{what} is {vec(v)}, outside the resident manager ({lo:05X}h..{hi:05X}h)")


def expect_vectors_kept(before, after, numbers, when):
    for n in numbers:
        expect(after.vectors[n] == before.vectors[n],
               f"INT {n:02X}h {when}: {vec(after.vectors[n])}, was {vec(before.vectors[n])}")


def printed_name(ctx, name):
    """Where `printed` keeps the output meant for file `name` on this emulator."""
    return ctx.emulator_class.printed_name(name)


def printed(ctx, command, name, status, tag):
    """Batch lines that run `command`, keep what it prints under `name` (from
    printed_name) and its exit status in `status`, as this emulator can."""
    return ctx.emulator_class.printed_lines(command, name, status, tag)


def printed_text(box, name):
    """What `printed` kept: the file, or the screen's rows above the cursor."""
    return box.printed_text(name)
