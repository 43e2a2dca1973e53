"""DEMO.COM's screenshots: the one reader of its DEMOnnnn.BMP (320x200, 256
colours, rows bottom up) and DEMOnnnn.TXT ("name value" lines in decimal),
what the frame shows (the two markers, the charts' columns, the mouse
cross) and what the frame's clocks say it must show.

The layout and the arithmetic are the demo's (kit/demo.c), written again
here from its description so that the checks do not take its word for them.
"""

from __future__ import annotations

import struct
import zlib
from dataclasses import dataclass
from typing import Optional

WIDTH, HEIGHT = 320, 200
PIT_HZ = 1193182
BIOS_TICKS_A_DAY = 0x1800B0

# Colours (the default palette's numbers).
BLACK, DARK_GREY, GREEN, RED, MAGENTA, YELLOW, WHITE = 0, 8, 10, 12, 13, 14, 15

# The lanes: the track starts after the lanes' names.
MARKER_W, MARKER_H = 8, 12
TRACK_X = 48
TRACK = WIDTH - TRACK_X - MARKER_W + 1
LAP_MS = 2000
BIOS_LANE_Y, KORVE_LANE_Y = 2, 18
# The charts: columns from CHART_X to the right edge, 1 pixel per ms up
# from the 0 ms line (a 0 ms frame is that line's pixel in the bar's
# colour), the lines at 0, 15 and 55 ms in dark grey.
CHART_X = 24
CHART_W = WIDTH - CHART_X
CHART_H, CHART_MAX = 56, 55
KORVE_CHART_ZERO, BIOS_CHART_ZERO = 107, 179
CHART_LINES_MS = (0, 15, 55)
CHART_GAP = 4
PAUSE_ROW_Y = 24 * 8
FRAME_TICKS = 3
MOUSE_RANGE = 200


def korve_ms(ticks: int) -> int:
    """Milliseconds in `ticks` counts at 1193182/5965 Hz, rounded down."""
    return ticks * 5965 * 1000 // PIT_HZ


def bios_ms(ticks: int) -> int:
    """Milliseconds in `ticks` BIOS ticks of 65536 clocks, rounded down."""
    return ticks * 65536 * 1000 // PIT_HZ


def lane_x(ms: int) -> int:
    return TRACK_X + (ms % LAP_MS) * TRACK // LAP_MS


def chart_back(newest: int, back: int) -> int:
    """The chart column `back` frames before the newest one (the sweep goes
    from CHART_X to the right edge and round again)."""
    return CHART_X + (newest - CHART_X - back) % CHART_W


def ticks_of_ms(ms: int) -> Optional[int]:
    """The count of ticks whose milliseconds are `ms`, None when none has."""
    t = (ms * PIT_HZ) // (5965 * 1000)
    for c in (t, t + 1):
        if korve_ms(c) == ms:
            return c
    return None


@dataclass
class Shot:
    """One screenshot: its pixels (colour numbers, top row first) and its
    report."""
    pixels: bytes
    palette: list
    report: dict

    @staticmethod
    def parse_bmp(data: bytes):
        if data[:2] != b"BM" or len(data) < 54:
            raise AssertionError(f"not a BMP file ({len(data)} bytes, starts {data[:2]!r})")
        size, _, offset = struct.unpack_from("<IIII", data, 2)[:3]
        hsize, w, h, planes, bpp, compression = struct.unpack_from("<IiiHHI", data, 14)
        if (w, h, bpp, compression) != (WIDTH, HEIGHT, 8, 0) or size != len(data):
            raise AssertionError(f"BMP {w}x{h}, {bpp} bits, compression {compression}, "
                                 f"size field {size} of {len(data)} bytes: want {WIDTH}x{HEIGHT}, 8 bits, none")
        palette = [tuple(data[54 + 4 * i: 54 + 4 * i + 3][::-1]) for i in range((offset - 54) // 4)]
        rows = [data[offset + WIDTH * r: offset + WIDTH * (r + 1)] for r in range(HEIGHT)]
        return b"".join(reversed(rows)), palette

    @classmethod
    def load(cls, bmp: bytes, txt: str) -> "Shot":
        pixels, palette = cls.parse_bmp(bmp)
        report = {}
        for line in txt.splitlines():
            f = line.split()
            if len(f) == 2:
                report[f[0]] = f[1] if f[0] == "image" else int(f[1])
        return cls(pixels, palette, report)

    def at(self, x: int, y: int) -> int:
        return self.pixels[y * WIDTH + x]

    # ---- what the screen shows ----

    def marker_x(self, lane_y: int, colour: int) -> Optional[int]:
        """The left edge of the marker in a lane: the first column of the
        track where the colour fills most of the lane's rows (the mouse
        cross may cover a few), None when there is none."""
        for x in range(TRACK_X, WIDTH):
            if sum(self.at(x, y) == colour for y in range(lane_y, lane_y + MARKER_H)) >= MARKER_H // 2:
                return x
        return None

    def bar(self, x: int, zero: int) -> tuple[int, int]:
        """(height, colour) of a chart column: the pixels of the bar's
        colour from the 0 ms line up (the cross's white skipped) up to the
        background (black or the lines' dark grey); (0, BLACK) for a column
        with no bar. A bar of n ms is n + 1 pixels high."""
        h, colour = 0, BLACK
        for i in range(CHART_H):
            c = self.at(x, zero - i)
            if c == WHITE:
                continue
            if c in (BLACK, DARK_GREY) or (colour != BLACK and c != colour):
                break
            h, colour = i + 1, c
        return h, colour

    def bar_ms(self, x: int, zero: int) -> tuple[Optional[int], int]:
        """(ms, colour) of a chart column: None ms for no bar, and for a
        yellow one (above CHART_MAX)."""
        h, colour = self.bar(x, zero)
        return (None if h == 0 or colour == YELLOW else h - 1), colour

    def cross(self) -> Optional[tuple[int, int]]:
        """The centre of the white cross: the row and the column that hold
        the most white pixels."""
        rows = [sum(self.at(x, y) == WHITE for x in range(WIDTH)) for y in range(HEIGHT)]
        cols = [sum(self.at(x, y) == WHITE for y in range(HEIGHT)) for x in range(WIDTH)]
        if max(rows) == 0:
            return None
        return cols.index(max(cols)), rows.index(max(rows))

    def pause_banner(self) -> int:
        """Pixels of the pause colour on the bottom text row."""
        return sum(self.at(x, y) == MAGENTA for y in range(PAUSE_ROW_Y, HEIGHT) for x in range(WIDTH))

    def chart(self) -> list[tuple[int, int]]:
        """The charted frames, oldest first: (KORVE ms, BIOS ms) for each,
        ms above CHART_MAX as None. From the column after the sweep's gap
        round to the newest column; a column not yet drawn (no KORVE bar:
        frames are at least one count apart) ends the list there."""
        out = []
        for back in range(CHART_W - CHART_GAP):
            x = chart_back(self.report["chart_column"], back)
            kh, kc = self.bar(x, KORVE_CHART_ZERO)
            bh, bc = self.bar(x, BIOS_CHART_ZERO)
            if kh == 0:
                break
            out.append((None if kc == YELLOW else kh - 1, None if bc == YELLOW or bh == 0 else bh - 1))
        return out[::-1]

    # ---- what the frame's clocks say ----

    def korve_run(self) -> int:
        r = self.report
        return (r["tick_count"] - r["start_tick_count"] - r["paused_ticks"]) % 2**32

    def bios_run(self) -> int:
        r = self.report
        return (r["bios_ticks"] - r["start_bios_ticks"]) % BIOS_TICKS_A_DAY - r["paused_bios_ticks"]

    def expected_cross(self) -> tuple[int, int]:
        r = self.report
        return (min(r["mouse_x"], MOUSE_RANGE) * (WIDTH - 1) // MOUSE_RANGE,
                min(r["mouse_y"], MOUSE_RANGE) * (HEIGHT - 1) // MOUSE_RANGE)


def png(pixels: bytes, palette: list, width: int = WIDTH, height: int = HEIGHT) -> bytes:
    """A palette PNG of the pixels, for people to look at."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    raw = b"".join(b"\0" + pixels[y * width:(y + 1) * width] for y in range(height))
    plte = b"".join(bytes(c) for c in palette[:256]) or bytes(768)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 3, 0, 0, 0))
            + chunk(b"PLTE", plte) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
