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


# ---- the tear check: frames as the emulator showed them ----

LANE_ROWS = (BIOS_LANE_Y, KORVE_LANE_Y + MARKER_H)   # what demo_frames.mjs keeps
ARM = 3   # the cross: 3 pixels each way from its centre


def frame_summary(pixels: bytes) -> dict:
    """What demo_frames.mjs gives for a frame, from its colour numbers (320x200,
    top row first): the lanes' rows and the white pixels."""
    lanes = pixels[LANE_ROWS[0] * WIDTH:LANE_ROWS[1] * WIDTH]
    white = [[i % WIDTH, i // WIDTH] for i, c in enumerate(pixels) if c == WHITE]
    return {"width": WIDTH, "height": HEIGHT, "lanes_from": LANE_ROWS[0], "lanes": lanes.hex(), "white": white}


def frame_problems(summary: dict) -> list[str]:
    """What is wrong with one emulator frame of DEMO: a marker split across
    its rows (some rows at one place, others at another) or missing, or the
    mouse cross missing or not whole. The cross may cover a marker's pixels:
    a row whose edge is under white agrees with any place."""
    if summary.get("width") is None or "lanes" not in summary:
        return [f"a frame of {summary.get('width')}x{summary.get('height')}, not mode 13h's"]
    lanes = bytes.fromhex(summary["lanes"])
    top = summary["lanes_from"]
    white = {tuple(p) for p in summary["white"]}

    def at(x, y):
        return lanes[(y - top) * WIDTH + x]

    problems = []
    for name, lane_y, colour in (("BIOS", BIOS_LANE_Y, RED), ("KORVE", KORVE_LANE_Y, GREEN)):
        edges = []
        for y in range(lane_y, lane_y + MARKER_H):
            xs = [x for x in range(TRACK_X, WIDTH) if at(x, y) == colour]
            edges.append((xs[0], xs[-1]) if xs else None)
        seen = [e for e in edges if e]
        if not seen:
            problems.append(f"no {name} marker")
            continue
        left = min(e[0] for e in seen)   # the cross only hides a marker's pixels
        bad = []
        for y, e in zip(range(lane_y, lane_y + MARKER_H), edges):
            covered = lambda x: (x, y) in white   # noqa: E731
            ok = e is not None and (e[0] == left or covered(left)) and (e[1] == left + MARKER_W - 1
                                                                         or covered(left + MARKER_W - 1))
            if not ok and not (e is None and all(covered(x) for x in range(left, left + MARKER_W))):
                bad.append((y, e))
        if bad:
            problems.append(f"the {name} marker is split: rows from x {left}, but rows (y, (from, to)) {bad}")
    if not white:
        problems.append("no mouse cross")
    else:
        cx = max({x for x, _ in white}, key=lambda v: sum(x == v for x, _ in white))
        cy = max({y for _, y in white}, key=lambda v: sum(y == v for _, y in white))
        want = {(cx + d, cy) for d in range(-ARM, ARM + 1)} | {(cx, cy + d) for d in range(-ARM, ARM + 1)}
        want = {(x, y) for x, y in want if 0 <= x < WIDTH and 0 <= y < HEIGHT}
        if white != want:
            problems.append(f"the cross at ({cx}, {cy}) is not whole: {len(white & want)} of its {len(want)} "
                            f"pixels, {len(white - want)} white pixels elsewhere")
    return problems


def png_pixels(data: bytes) -> tuple[int, int, list]:
    """An 8-bit palette or RGB(A) PNG (an emulator's screen capture) as
    (width, height, rows of (r, g, b))."""
    pos, chunks, idat = 8, {}, b""
    while pos < len(data):
        n, kind = struct.unpack_from(">I4s", data, pos)
        body = data[pos + 8:pos + 8 + n]
        pos += 12 + n
        if kind == b"IDAT":
            idat += body
        else:
            chunks[kind] = body
    w, h, depth, ctype = struct.unpack_from(">IIBB", chunks[b"IHDR"])
    if depth != 8 or ctype not in (2, 3, 6):
        raise AssertionError(f"a PNG of depth {depth}, colour type {ctype}: not read here")
    bpp = {2: 3, 3: 1, 6: 4}[ctype]
    raw = zlib.decompress(idat)
    stride = w * bpp
    rows, prev = [], bytearray(stride)
    for y in range(h):
        f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b, c = prev[i], prev[i - bpp] if i >= bpp else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    if ctype == 3:
        plte = chunks[b"PLTE"]
        pal = [tuple(plte[3 * i:3 * i + 3]) for i in range(len(plte) // 3)]
        return w, h, [[pal[v] for v in r] for r in rows]
    return w, h, [[tuple(r[x * bpp:x * bpp + 3]) for x in range(w)] for r in rows]


# The default palette's first 16 colours as the emulators show them.
DEFAULT_RGB = [(0, 0, 0), (0, 0, 170), (0, 170, 0), (0, 170, 170), (170, 0, 0), (170, 0, 170), (170, 85, 0),
               (170, 170, 170), (85, 85, 85), (85, 85, 255), (85, 255, 85), (85, 255, 255), (255, 85, 85),
               (255, 85, 255), (255, 255, 85), (255, 255, 255)]


def capture_summary(data: bytes) -> dict:
    """frame_summary of an emulator's screen capture (PNG) of mode 13h, at
    320x200 or a whole multiple of it."""
    w, h, rows = png_pixels(data)
    if w % WIDTH or h % HEIGHT:
        return {"width": w, "height": h}
    sx, sy = w // WIDTH, h // HEIGHT
    index = {rgb: i for i, rgb in enumerate(DEFAULT_RGB)}
    pixels = bytes(index.get(rows[y * sy][x * sx], 255) for y in range(HEIGHT) for x in range(WIDTH))
    return frame_summary(pixels)


def tear_report(summaries: list) -> tuple[int, int, list]:
    """(frames, different frames, [(frame number, problems)]) over sampled frames."""
    bad = [(i, p) for i, p in ((i, frame_problems(s)) for i, s in enumerate(summaries)) if p]
    distinct = len({(s.get("lanes"), str(s.get("white"))) for s in summaries})
    return len(summaries), distinct, bad
