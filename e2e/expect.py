"""What the DOS side wrote, parsed, and what the manager should have done.

The console model here is the manager's console_write as a user sees it:
bytes at the cursor with one attribute, CR to the left column, LF one row
down, backspace one column left, bell writes nothing, wrap at the right
edge, scroll at the bottom.
"""

import os

from screendump import ScreenDump

def _oracle_texts():
    """tests/console_texts.txt, the oracle that the model's tests read too:
    "number text" lines, with \\r and \\n for CR and LF."""
    path = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "console_texts.txt")
    texts = {}
    with open(path, encoding="ascii") as f:
        for line in f.read().splitlines():
            if line and not line.startswith("#"):
                n, _, text = line.partition(" ")
                texts[int(n)] = text.replace("\\r", "\r").replace("\\n", "\n")
    return texts


# The installer's console texts by number; 10 is the maker's notice line,
# read from KORVE.COM (see notice_line).
TEXTS = _oracle_texts()


def notice_line(image):
    """Text 10 from the KORVE.COM image: the NUL-terminated text after text 9."""
    anchor = TEXTS[9].encode() + b"\0"
    at = image.find(anchor)
    if at < 0:
        raise AssertionError("text 9 with its NUL is not in KORVE.COM")
    start = at + len(anchor)
    end = image.index(b"\0", start)
    return image[start:end].decode("latin1")


class Screen:
    """80x25 cells of (character, attribute) and a cursor."""

    def __init__(self, attr=0x07):
        self.chars = [[" "] * 80 for _ in range(25)]
        self.attrs = [[attr] * 80 for _ in range(25)]
        self.fill = attr
        self.row = 0
        self.col = 0

    def write(self, text, attr):
        for c in text:
            if c == "\a":
                continue
            if c == "\b":
                self.col = max(self.col - 1, 0)
            elif c == "\n":
                self._down(attr)
            elif c == "\r":
                self.col = 0
            else:
                self.chars[self.row][self.col] = c
                self.attrs[self.row][self.col] = attr
                self.col += 1
                if self.col == 80:
                    self.col = 0
                    self._down(attr)

    def _down(self, attr):
        self.row += 1
        if self.row == 25:
            self.chars = self.chars[1:] + [[" "] * 80]
            self.attrs = self.attrs[1:] + [[attr] * 80]
            self.row = 24

    @staticmethod
    def from_dump(dump):
        d = ScreenDump(dump)
        s = Screen()
        s.chars, s.attrs, s.row, s.col = d.chars, d.attrs, d.row, d.col
        return s


def screen_diff(got, want):
    """Empty when equal; else the rows that differ, as text and attributes."""
    out = []
    for r in range(25):
        if got.chars[r] != want.chars[r] or got.attrs[r] != want.attrs[r]:
            out.append(f"row {r:2}: got  |{''.join(got.chars[r]).rstrip()}|")
            out.append(f"        want |{''.join(want.chars[r]).rstrip()}|")
            bad = [c for c in range(80) if got.attrs[r][c] != want.attrs[r][c]]
            if bad:
                c = bad[0]
                out.append(f"        attribute at column {c}: got {got.attrs[r][c]:02X}h, "
                           f"want {want.attrs[r][c]:02X}h ({len(bad)} cells differ)")
    if (got.row, got.col) != (want.row, want.col):
        out.append(f"cursor: got row {got.row} column {got.col}, want row {want.row} column {want.col}")
    return "\n".join(out)


class SysDump:
    """A SYSDUMP file: the video mode, vectors and the DOS memory chain."""

    def __init__(self, text):
        self.vectors = {}
        self.blocks = []
        self.video_mode = None
        for line in text.splitlines():
            f = line.split()
            if not f:
                continue
            if f[0] == "PSP":
                self.psp = int(f[1], 16)
            elif f[0] == "VMODE":
                self.video_mode = int(f[1], 16)
            elif f[0] == "V":
                seg, off = f[2].split(":")
                self.vectors[int(f[1], 16)] = (int(seg, 16), int(off, 16))
            elif f[0] == "M":
                name = bytes.fromhex(f[4]).split(b"\0")[0].decode("latin1")
                self.blocks.append((int(f[1], 16), int(f[2], 16), int(f[3], 16), name))
            elif f[0] == "BADMCB":
                raise AssertionError(f"the DOS memory chain is broken at {f[1]}h")

    def program_block(self, name):
        """(psp, paragraphs) of the block that program `name` owns, or None."""
        for mcb, owner, size, n in self.blocks:
            if n == name and owner == mcb + 1:
                return owner, size
        return None


def vec(v):
    return f"{v[0]:04X}:{v[1]:04X}"


def linear(v):
    return v[0] * 16 + v[1]


def parse_lines(text):
    """Report lines "name value..." as {name: [values]}; a repeated name keeps the last."""
    out = {}
    for line in text.splitlines():
        f = line.split()
        if f:
            out[f[0]] = f[1:]
    return out


REG_NAMES = ["EAX", "EBX", "ECX", "EDX", "ESI", "EDI", "EBP", "DS", "ES", "FS", "GS", "FLAGS", "SP"]


def parse_probes(text):
    """{case: (in, out)} from the "P" lines of SVCTEST, SILENT and BREAKS."""
    probes = {}
    for line in text.splitlines():
        f = line.split()
        if f and f[0] == "P":
            values = [int(x, 16) for x in f[2:]]
            probes[f[1]] = (values[:13], values[13:])
    return probes


def regs_diff(got, want):
    return ", ".join(f"{n} {g:X}h (want {w:X}h)" for n, g, w in zip(REG_NAMES, got, want) if g != w)


def block_bytes(svc_text):
    """The state block from SVCTEST's "B" lines."""
    data = bytearray()
    for line in svc_text.splitlines():
        f = line.split()
        if f and f[0] == "B":
            if int(f[1], 16) != len(data):
                raise AssertionError("SVCTEST block lines out of order")
            data += bytes.fromhex(f[2])
    return bytes(data)


def word(b, off):
    return b[off] | (b[off + 1] << 8)


def vector_lines(text, tag="VEC"):
    """{vector: "ssss:oooo"} from report lines "VEC nn ssss:oooo"."""
    return {int(f[1], 16): f[2] for f in (l.split() for l in text.splitlines()) if f and f[0] == tag}


def far_linear(text):
    """ "ssss:oooo" as a linear address."""
    s, o = (int(x, 16) for x in text.split(":"))
    return s * 16 + o
