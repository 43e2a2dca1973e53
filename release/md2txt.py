#!/usr/bin/env python3
"""Markdown to DOS text: the reference as a DOS user reads it with TYPE.

    md2txt.py SOURCE.md OUT.TXT

What it renders, within the rules of dostext.py (WIDTH columns, 7-bit
ASCII, no markup left):
- headings: level 1 between two lines of '=', level 2 over '=', level 3
  over '-', deeper ones as a line of their own;
- paragraphs, wrapped to the width; list items (-, *, + or 1.) with a
  hanging indent, nested by their indentation;
- fenced blocks: ```text blocks as they are, at column 0 (they are written
  for this reader already); any other fenced or indented block verbatim,
  indented by 4; tabs expanded to 8;
- tables as aligned columns (cells wrapped within their column where the
  table is too wide, rows then apart by a blank line; the width goes to
  the columns whose cells take the most lines, none narrower than
  READABLE where there is room), or as one block per row where even the
  longest words do not fit side by side;
- inline: `code` and emphasis lose their marks, a link becomes its text,
  an escaped character itself; typographic characters (dashes, quotes,
  the multiplication sign, arrows, the ellipsis, the non-breaking space,
  comparison signs) become their ASCII forms.
It stops with "SOURCE:LINE: why" and exit status 1 on anything it cannot
render so: a line of a text block over the width, a character it has no
ASCII form for, an image, raw HTML, an unclosed fence or backtick, a word
longer than the width; and on Markdown that reads otherwise than the source
means: a paragraph's or a list item's line that begins with an ordered-list
marker ("1)", "2.": the source wrapped a sentence there, and Markdown would
begin a list), a table whose rows lack the leading '|' (read as a
paragraph), a table's separator row that does not match its header.
"""

from __future__ import annotations

import re
import sys
import dostext

WIDTH = dostext.WIDTH
GAP = 2          # between table columns
READABLE = 12    # the narrowest a wrapped table column gets where there is room
CODE_INDENT = 4

ASCII_FORMS = {
    "\u2014": "--", "\u2013": "-", "\u2012": "-", "\u2010": "-", "\u2011": "-", "\u2212": "-",
    "\u00d7": "x", "\u00f7": "/", "\u00b1": "+/-",
    "\u2018": "'", "\u2019": "'", "\u201a": "'", "\u201c": '"', "\u201d": '"', "\u201e": '"',
    "\u00ab": '"', "\u00bb": '"', "\u2032": "'", "\u2033": '"',
    "\u2192": "->", "\u2190": "<-", "\u2194": "<->", "\u21d2": "=>", "\u21d0": "<=",
    "\u2026": "...", "\u00a0": " ", "\u2009": " ", "\u202f": " ", "\u2002": " ", "\u2003": " ",
    "\u2264": "<=", "\u2265": ">=", "\u2260": "!=", "\u2248": "~",
    "\u2022": "-", "\u00b7": ".",
}
ENTITIES = {"&amp;": "&", "&lt;": "<", "&gt;": ">", "&nbsp;": " ", "&quot;": '"'}

CODE_SPACE = "\x00"    # a blank inside `code`: kept where a line can hold it
_PLACE = re.compile("\x01(\\d+)\x02")

_FENCE = re.compile(r"^( {0,3})(`{3,}|~{3,})\s*([\w+-]*)[^`]*$")
_HEADING = re.compile(r"^ {0,3}(#{1,6})(?:\s+(.*?))?\s*#*\s*$")
_RULE = re.compile(r"^ {0,3}([-*_])(\s*\1){2,}\s*$")
_ITEM = re.compile(r"^( *)([-*+]|\d{1,9}[.)])( +|$)(.*)$")
_TABLE_SEP = re.compile(r"^\s*\|?\s*:?-+:?\s*(\|\s*:?-+:?\s*)*\|?\s*$")
_PIPE_SEP = re.compile(r"^\s*\|?\s*:?-+:?\s*(\|\s*:?-+:?\s*)+\|?\s*$")   # a separator row with a '|'
_ORDERED = re.compile(r"^ {0,3}(\d{1,9}[.)])(\s|$)")
_HTML = re.compile(r"^\s*</?[A-Za-z][A-Za-z0-9-]*(\s[^>]*)?/?>|^\s*<!--")
_INLINE_HTML = re.compile(r"</?[A-Za-z][A-Za-z0-9-]*(\s[^>]*)?/?>|<!--")


class RenderError(Exception):
    def __init__(self, source: str, line: int, why: str):
        super().__init__(f"{source}:{line}: {why}")


class Converter:
    def __init__(self, source: str):
        self.source = source

    def fail(self, line: int, why: str):
        raise RenderError(self.source, line, why)

    # ---- characters ----

    def ascii(self, text: str, line: int) -> str:
        out = []
        for c in text:
            if c in ASCII_FORMS:
                out.append(ASCII_FORMS[c])
            elif c == "\t" or c in (CODE_SPACE, "\x01", "\x02") or " " <= c <= "~":
                out.append(c)
            else:
                self.fail(line, f"character U+{ord(c):04X} {c!r} has no ASCII form here")
        return "".join(out)

    # ---- inline ----

    def inline(self, text: str, lines: list[int], raw: list[str]) -> str:
        """A paragraph's (or cell's) text without markup; blanks inside code
        spans become CODE_SPACE. `raw`/`lines`: its source lines, for errors."""
        def where(fragment: str) -> int:
            for number, r in zip(lines, raw):
                if fragment and fragment in r:
                    return number
            return lines[0]

        codes: list[str] = []

        def code(m: re.Match) -> str:
            body = m.group(2)
            if body.startswith(" ") and body.endswith(" ") and body.strip():
                body = body[1:-1]
            codes.append(body.replace(" ", CODE_SPACE))
            return f"\x01{len(codes) - 1}\x02"

        text = re.sub(r"(`+)(.+?)(?<!`)\1(?!`)", code, text)
        if "`" in text:
            self.fail(where("`"), "a backtick without its closing one")
        escapes: list[str] = []

        def escape(m: re.Match) -> str:
            escapes.append(m.group(1))
            return f"\x01e{len(escapes) - 1}\x02"

        text = re.sub(r"\\([!-/:-@\[-`{-~])", escape, text)
        if "![" in text:
            self.fail(where("!["), "an image cannot be shown as text")
        m = _INLINE_HTML.search(text)
        if m:
            self.fail(where(m.group(0)), f"raw HTML {m.group(0)!r}")
        for entity, char in ENTITIES.items():
            text = text.replace(entity, char)
        m = re.search(r"&(#\d+|[a-zA-Z]+);", text)
        if m:
            self.fail(where(m.group(0)), f"HTML entity {m.group(0)} has no ASCII form here")

        def link(m: re.Match) -> str:
            label, target = m.group(1), m.group(2)
            if re.match(r"[a-z]+://", target) and label != target:
                return f"{label} ({target})"
            return label

        text = re.sub(r"\[([^\]]*)\]\(([^)\s]*)(?:\s+\"[^\"]*\")?\)", link, text)
        text = re.sub(r"<([a-z]+://[^>\s]+)>", r"\1", text)
        m = re.search(r"\[[^\]]*\]\[[^\]]*\]|\[\^", text)
        if m:
            self.fail(where(m.group(0)), f"reference link or footnote {m.group(0)!r}")
        text = re.sub(r"\*\*(?=\S)(.+?)(?<=\S)\*\*", r"\1", text)
        text = re.sub(r"(?<!\w)__(?=\S)(.+?)(?<=\S)__(?!\w)", r"\1", text)
        text = re.sub(r"(?<![\w*])\*(?=[^\s*])(.+?)(?<=[^\s*])\*(?![\w*])", r"\1", text)
        text = re.sub(r"(?<![\w\x02])_(?=[^\s_])(.+?)(?<=[^\s_])_(?![\w\x01])", r"\1", text)
        for mark in ("**", "__"):
            if mark in text:
                self.fail(where(mark), f"unbalanced {mark}")

        def restore(m: re.Match) -> str:
            key = m.group(1)
            return escapes[int(key[1:])] if key.startswith("e") else codes[int(key)]

        text = re.sub("\x01(e?\\d+)\x02", restore, text)
        return self.ascii(text, lines[0])

    # ---- wrapping ----

    def wrap(self, text: str, width: int, line: int, keep_code: bool = True) -> list[str]:
        """Words of `text` filled into lines of at most `width` columns. A
        code span stays on one line where it fits (keep_code)."""
        words = []
        for w in text.split(" "):
            if not w:
                continue
            if keep_code and len(w) <= width:
                words.append(w)
            else:
                words.extend(p for p in w.split(CODE_SPACE) if p)
        out, cur = [], ""
        for w in words:
            if len(w.replace(CODE_SPACE, " ")) > width:
                self.fail(line, f"the word {w.replace(CODE_SPACE, ' ')!r} is longer than {width} columns")
            if not cur:
                cur = w
            elif len(cur) + 1 + len(w) <= width:
                cur += " " + w
            else:
                out.append(cur)
                cur = w
        if cur:
            out.append(cur)
        return [o.replace(CODE_SPACE, " ") for o in out]

    # ---- blocks ----

    def render(self, lines: list[tuple[int, str]], width: int) -> list[tuple[int, str]]:
        """Blocks of (line number, text) lines into output lines no wider than `width`."""
        out: list[tuple[int, str]] = []
        i = 0

        def gap():
            if out and out[-1][1] != "":
                out.append((out[-1][0], ""))

        while i < len(lines):
            number, text = lines[i]
            if not text.strip():
                i += 1
                continue
            fence = _FENCE.match(text)
            if fence:
                i = self.fenced(lines, i, fence, width, out, gap)
                continue
            heading = _HEADING.match(text)
            if heading:
                gap()
                out.extend(self.heading(len(heading.group(1)), heading.group(2) or "", number, width))
                out.append((number, ""))
                i += 1
                continue
            if _RULE.match(text) and not _ITEM.match(text):
                gap()
                out.append((number, "-" * width))
                out.append((number, ""))
                i += 1
                continue
            if _HTML.match(text):
                self.fail(number, f"raw HTML {text.strip()!r}")
            if text.lstrip().startswith("|") and i + 1 < len(lines) and _TABLE_SEP.match(lines[i + 1][1]):
                i = self.table(lines, i, width, out, gap)
                continue
            if "|" in text and i + 1 < len(lines) and _PIPE_SEP.match(lines[i + 1][1]):
                self.fail(number, "a table whose rows lack a leading '|': start every row with '|'")
            if _ITEM.match(text):
                i = self.items(lines, i, width, out, gap)
                continue
            if text.startswith("    "):
                gap()
                while i < len(lines) and (lines[i][1].startswith("    ") or not lines[i][1].strip()):
                    if lines[i][1].strip() or (i + 1 < len(lines) and lines[i + 1][1].startswith("    ")):
                        out.append(self.verbatim(lines[i][0], " " * CODE_INDENT + lines[i][1][4:], width))
                    i += 1
                out.append((number, ""))
                continue
            if text.lstrip().startswith(">"):
                gap()
                body = []
                while i < len(lines) and lines[i][1].lstrip().startswith(">"):
                    body.append((lines[i][0], re.sub(r"^\s*> ?", "", lines[i][1])))
                    i += 1
                out.extend((n, "    " + t if t else t) for n, t in self.render(body, width - 4))
                continue
            i = self.paragraph(lines, i, width, out, gap)
        while out and out[-1][1] == "":
            out.pop()
        return out

    def heading(self, level: int, text: str, number: int, width: int) -> list[tuple[int, str]]:
        shown = self.wrap(self.inline(text, [number], [text]), width, number)
        rule = max(len(s) for s in shown) if shown else 0
        out = [(number, s) for s in shown]
        if level == 1:
            return [(number, "=" * rule)] + out + [(number, "=" * rule)]
        if level in (2, 3):
            return out + [(number, ("=" if level == 2 else "-") * rule)]
        return out

    def verbatim(self, number: int, text: str, width: int) -> tuple[int, str]:
        text = self.ascii(text.expandtabs(8), number).rstrip()
        if len(text) > width:
            self.fail(number, f"a line of a text block is {len(text)} columns, over {width}")
        return number, text

    def fenced(self, lines, i, fence, width, out, gap) -> int:
        start, marks, lang = lines[i][0], fence.group(2), fence.group(3).lower()
        indent = len(fence.group(1))
        gap()
        i += 1
        while i < len(lines):
            number, text = lines[i]
            if text.strip().startswith(marks[0] * len(marks)) and not text.strip().strip(marks[0]):
                out.append((number, ""))
                return i + 1
            body = text[indent:] if text[:indent].strip() == "" else text.lstrip()
            if lang == "text":
                out.append(self.verbatim(number, body, width))
            else:
                out.append(self.verbatim(number, (" " * CODE_INDENT + body) if body.strip() else "", width))
            i += 1
        self.fail(start, "a fenced block that is never closed")

    def paragraph(self, lines, i, width, out, gap) -> int:
        gap()
        raw, numbers = [], []
        while i < len(lines):
            number, text = lines[i]
            ordered = _ORDERED.match(text)
            if raw and ordered:
                self.fail(number, f"a line of a paragraph starts with {ordered.group(1)!r}, where Markdown "
                                  "begins a numbered list: reflow the paragraph, or leave a blank line "
                                  "before a list")
            if raw and _PIPE_SEP.match(text):
                self.fail(numbers[-1], "a table whose rows lack a leading '|': start every row with '|'")
            if not text.strip() or (raw and (_FENCE.match(text) or _HEADING.match(text) or _ITEM.match(text)
                                             or _HTML.match(text) or text.lstrip().startswith(">"))):
                break
            if raw and re.match(r"^ {0,3}(=+|-+)\s*$", text):
                # A setext heading: the paragraph so far is its text.
                out.extend(self.heading(1 if "=" in text else 2, " ".join(r.strip() for r in raw), numbers[0], width))
                out.append((number, ""))
                return i + 1
            raw.append(text)
            numbers.append(number)
            i += 1
        joined = " ".join(r.strip() for r in raw)
        text = self.inline(joined, numbers, raw)
        out.extend((numbers[0], s) for s in self.wrap(text, width, numbers[0]))
        out.append((numbers[-1], ""))
        return i

    def items(self, lines, i, width, out, gap) -> int:
        """A list: each item's lines (its first and those indented under it,
        blank lines inside included) rendered as blocks with a hanging indent."""
        gap()
        first = _ITEM.match(lines[i][1])
        base = len(first.group(1))
        while i < len(lines):
            m = _ITEM.match(lines[i][1])
            if not m or len(m.group(1)) != base:
                break
            marker = m.group(2)
            content = len(m.group(1)) + len(marker) + max(len(m.group(3)), 1)
            if len(m.group(3)) > 4:        # the item starts with an indented block
                content = len(m.group(1)) + len(marker) + 1
            body = [(lines[i][0], lines[i][1][content:] if len(lines[i][1]) > content else m.group(4))]
            i += 1
            while i < len(lines):
                number, text = lines[i]
                indent = len(text) - len(text.lstrip())
                if not text.strip():
                    nxt = next((t for _, t in lines[i + 1:] if t.strip()), None)
                    if nxt is None or len(nxt) - len(nxt.lstrip()) < content:
                        break
                    body.append((number, ""))
                    i += 1
                    continue
                ordered = _ORDERED.match(text)
                sibling = indent == base and _ITEM.match(text)
                if ordered and indent < content and body[-1][1].strip() and not sibling:
                    self.fail(number, f"a line of a list item starts with {ordered.group(1)!r}, where "
                                      "Markdown begins a numbered list: reflow the item")
                if indent >= content:
                    body.append((number, text[content:]))
                elif _ITEM.match(text) or _FENCE.match(text) or _HEADING.match(text) or \
                        (text.lstrip().startswith("|") and not body[-1][1].strip()) or not body[-1][1].strip():
                    break
                else:
                    body.append((number, text.strip()))   # a lazy continuation
                i += 1
            blank_after = i < len(lines) and not lines[i][1].strip()
            prefix = "  " + marker + " "
            rendered = self.render(body, width - len(prefix))
            if not any(not t.strip() for _, t in body[1:]) and \
                    not any(_FENCE.match(t) or t.lstrip().startswith("|") for _, t in body):
                rendered = [r for r in rendered if r[1]]     # a tight item: its blocks close up
            for k, (n, t) in enumerate(rendered):
                out.append((n, (prefix if k == 0 else " " * len(prefix)) + t if t else ""))
            # Items apart by a blank line in the source stay apart.
            j = i
            while j < len(lines) and not lines[j][1].strip():
                j += 1
            nxt = _ITEM.match(lines[j][1]) if j < len(lines) else None
            if blank_after and nxt and len(nxt.group(1)) == base:
                out.append((lines[i - 1][0], ""))
                i = j
        out.append((out[-1][0], ""))
        return i

    def table(self, lines, i, width, out, gap) -> int:
        gap()
        start = lines[i][0]
        header = self.cells(lines[i])
        aligns = [("right" if c.endswith(":") and not c.startswith(":") else "left")
                  for c in self.split_row(lines[i + 1][1])]
        rows = []
        i += 2
        while i < len(lines) and lines[i][1].lstrip().startswith("|"):
            rows.append(self.cells(lines[i]))
            i += 1
        if i < len(lines) and "|" in lines[i][1] and lines[i][1].strip():
            self.fail(lines[i][0], "a table row without a leading '|' (it would be read as a paragraph)")
        n = len(header)
        if len(aligns) != n:
            self.fail(lines[i - len(rows) - 1][0], f"a separator row of {len(aligns)} cells under a header of {n}")
        for r in rows:
            if len(r) != n:
                self.fail(r[0][0], f"a table row of {len(r)} cells under a header of {n}")
        allrows = [header] + rows
        texts = [[c[1] for c in r] for r in allrows]
        def longest(cells):
            return [max((len(t[k].replace(CODE_SPACE, " ")) for t in cells), default=0) for k in range(n)]

        words = [max((len(w) for t in texts for w in re.split(f"[ {CODE_SPACE}]", t[k]) if w), default=1)
                 for k in range(n)]
        avail = width - GAP * (n - 1)
        if sum(words) > avail:
            self.records(header, rows, width, out)
            return i
        natural = longest(texts)
        if sum(natural) > avail:
            # Too wide: the cells decide the widths, a header wraps to them.
            natural = [max(b, w) for b, w in zip(longest(texts[1:]), words)]
        if sum(natural) <= avail:
            widths = natural
        else:
            widths = self.fit(allrows, words, natural, avail)
        cells = [[self.wrap(c[1], widths[k], c[0]) or [""] for k, c in enumerate(r)]
                 for r in allrows]
        wrapped = any(len(c) > 1 for r in cells for c in r)
        for index, r in enumerate(cells):
            if index > 1 and wrapped:
                out.append((allrows[index][0][0], ""))
            for line in range(max(len(c) for c in r)):
                parts = []
                for k, c in enumerate(r):
                    t = c[line] if line < len(c) else ""
                    parts.append(t.rjust(widths[k]) if aligns[k] == "right" and index else t.ljust(widths[k]))
                out.append((allrows[index][0][0], (" " * GAP).join(parts).rstrip()))
            if index == 0:
                out.append((start, (" " * GAP).join("-" * w for w in widths)))
        out.append((lines[i - 1][0], ""))
        return i

    def fit(self, allrows, words, natural, avail) -> list[int]:
        """Column widths within `avail` for cells that must wrap: each column
        starts at its longest word (READABLE at least), and each further column goes to the
        column whose cells take the most lines, so that no column is left a
        word a line while another has room; then columns move between
        columns while that saves rows of the table."""
        # A column starts at its longest word and at least READABLE wide
        # (two short words a line), where the table's width allows that.
        floor = [min(natural[k], max(words[k], READABLE)) for k in range(len(words))]
        if sum(floor) > avail:
            floor = list(words)
        widths = list(floor)

        def cost(k: int, w: int) -> list[int]:
            """The lines each row's cell of column k takes at width w."""
            return [len(self.wrap(r[k][1], w, r[k][0]) or [""]) for r in allrows]

        lines = [cost(k, widths[k]) for k in range(len(widths))]
        while sum(widths) < avail:
            # The next column to the column that takes the most lines.
            open_ = [k for k in range(len(widths)) if widths[k] < natural[k]]
            if not open_:
                break
            k = max(open_, key=lambda j: (sum(lines[j]), natural[j] - widths[j]))
            widths[k] += 1
            lines[k] = cost(k, widths[k])

        def height(ws):
            cols = [cost(k, w) for k, w in enumerate(ws)]
            return sum(max(c[r] for c in cols) for r in range(len(allrows)))

        # Then columns move between columns while that saves rows.
        best_height = height(widths)
        moved = True
        while moved:
            moved = False
            for a in range(len(widths)):
                for b in range(len(widths)):
                    for step in (1, 2, 3, 5, 8):
                        if a == b or widths[a] - step < floor[a] or widths[b] + step > natural[b]:
                            continue
                        trial = list(widths)
                        trial[a] -= step
                        trial[b] += step
                        h = height(trial)
                        if h < best_height:
                            widths, best_height, moved = trial, h, True
        return widths

    def records(self, header, rows, width, out):
        """A table too wide for columns: each row as a block, its first cell
        as the title, the others as "Header: text" with a hanging indent."""
        for r in rows:
            out.extend((r[0][0], s) for s in self.wrap(r[0][1], width, r[0][0]))
            for h, c in zip(header[1:], r[1:]):
                label = "    " + h[1].replace(CODE_SPACE, " ") + ": "
                body = self.wrap(c[1], width - len(label), c[0], keep_code=False) or [""]
                out.append((c[0], label + body[0]))
                out.extend((c[0], " " * len(label) + s) for s in body[1:])
            out.append((r[0][0], ""))

    @staticmethod
    def split_row(text: str) -> list[str]:
        s = text.strip()
        if s.startswith("|"):
            s = s[1:]
        if s.endswith("|") and not s.endswith("\\|"):
            s = s[:-1]
        cells, cur, code = [], "", False
        k = 0
        while k < len(s):
            c = s[k]
            if c == "\\" and k + 1 < len(s) and s[k + 1] == "|":
                cur += "|"
                k += 2
                continue
            if c == "`":
                code = not code
            if c == "|" and not code:
                cells.append(cur.strip())
                cur = ""
            else:
                cur += c
            k += 1
        cells.append(cur.strip())
        return cells

    def cells(self, row: tuple[int, str]) -> list[tuple[int, str]]:
        number, text = row
        return [(number, self.inline(c, [number], [text]) if c else "") for c in self.split_row(text)]


def convert(markdown: str, source: str, width: int = WIDTH) -> str:
    """The Markdown text as DOS text lines (LF ends; dostext.to_dos makes them
    CR LF). RenderError names the source line of anything that breaks a rule."""
    conv = Converter(source)
    numbered = list(enumerate(markdown.replace("\r\n", "\n").split("\n"), 1))
    rendered = conv.render(numbered, width)
    for number, text in rendered:
        for p in dostext.line_problems(text, number, document=True):
            raise RenderError(source, number, f"{p.rule}: {p.what} in {text!r}")
    return "".join(t + "\n" for _, t in rendered)


def main(argv: list[str]) -> int:
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    source, target = argv
    with open(source, encoding="utf-8") as f:
        markdown = f.read()
    try:
        text = convert(markdown, source)
        data = dostext.to_dos(text, target.replace("\\", "/").split("/")[-1])
    except (RenderError, ValueError) as e:
        print(f"md2txt: {e}", file=sys.stderr)
        return 1
    with open(target, "wb") as f:
        f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
