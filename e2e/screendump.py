"""The SCRDUMP format, read in one place: the 80x25 text screen as the DOS
side saw it (4000 bytes of character and attribute pairs from B800:0000),
then the cursor's column and row (one byte each)."""

from __future__ import annotations

COLUMNS, ROWS = 80, 25
SCREEN_BYTES = COLUMNS * ROWS * 2
DUMP_BYTES = SCREEN_BYTES + 2


class ScreenDump:
    """A screen dump: chars[r][c] (cp437 decoded), attrs[r][c], the cursor
    (row, col) when the dump carries it, and the rows as text."""

    def __init__(self, dump: bytes):
        if len(dump) < SCREEN_BYTES:
            raise AssertionError(f"a screen dump holds {SCREEN_BYTES} bytes and the cursor, not {len(dump)}")
        cells = dump[:SCREEN_BYTES]
        text = cells[0::2].decode("cp437", errors="replace")
        self.chars = [list(text[r * COLUMNS:(r + 1) * COLUMNS]) for r in range(ROWS)]
        self.attrs = [list(cells[1::2][r * COLUMNS:(r + 1) * COLUMNS]) for r in range(ROWS)]
        self.col, self.row = (dump[SCREEN_BYTES], dump[SCREEN_BYTES + 1]) if len(dump) >= DUMP_BYTES else (0, 0)

    @property
    def lines(self) -> list[str]:
        """The 25 rows as text, trailing blanks cut."""
        return ["".join(r).rstrip() for r in self.chars]

    def text_above_cursor(self) -> str:
        """What was printed on a cleared screen: the rows above the cursor, each with CR LF."""
        return "".join(line + "\r\n" for line in self.lines[:self.row])


def render_screen(dump: bytes) -> list[str]:
    """A SCRDUMP file as 25 text lines, trailing blanks cut."""
    return ScreenDump(dump).lines
