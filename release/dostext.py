#!/usr/bin/env python3
"""The DOS text rules of the release, in one place.

Every name is 8.3 and upper case. Every text file (by its extension) uses
CR LF line ends, ends with one, and holds printable 7-bit ASCII only (a
source file may also hold tabs). A document (README.TXT, the reference, the
LSM, a batch file) keeps its lines to WIDTH columns, so that TYPE and EDIT
show them whole on an 80-column screen, has no blanks at a line's end, and
carries no Markdown markup: no backticks, no # headings, no | tables |, no
[links](target), no *emphasis* or **strong**, no HTML tags or entities.

    dostext.py FILE...       checks files by their names; exit status 1 and
                             "FILE:LINE: rule: what" for each problem
"""

from __future__ import annotations

import re
import sys
from typing import NamedTuple

WIDTH = 79
DOCUMENTS = {"TXT", "LSM", "BAT", "DOC", "ME"}
SOURCES = {"H", "INC", "C", "CPP", "ASM"}
TEXTS = DOCUMENTS | SOURCES

# The characters DOS allows in a name besides letters and digits.
_NAME_PART = r"[A-Z0-9!#$%&'()@^_`{}~-]"
_NAME = re.compile(rf"^{_NAME_PART}{{1,8}}(\.{_NAME_PART}{{1,3}})?$")

_MARKDOWN = [
    ("backtick", re.compile(r"`")),
    ("heading", re.compile(r"^\s{0,3}#{1,6}(\s|$)")),
    ("table", re.compile(r"^\s*\|.*\|\s*$")),
    ("link", re.compile(r"\]\(|\]\[|!\[")),
    ("strong", re.compile(r"\*\*\S|\S\*\*")),
    ("emphasis", re.compile(r"(^|[\s(\"])\*[A-Za-z][^*]*?[A-Za-z.)]\*([\s).,;:\"]|$)")),
    ("html", re.compile(r"</?(a|b|i|p|br|em|strong|code|pre|div|span|img|table|tr|td|th|sup|sub|kbd|ul|ol|li|h[1-6])"
                        r"(\s[^>]*)?/?>", re.I)),
    ("entity", re.compile(r"&(#\d+|[a-zA-Z]+);")),
]


class Problem(NamedTuple):
    line: int        # 1-based; 0 for the name or the file as a whole
    rule: str
    what: str


def split_name(path: str) -> list[str]:
    return [p for p in re.split(r"[\\/]", path) if p]


def extension(path: str) -> str:
    last = split_name(path)[-1]
    return last.rpartition(".")[2] if "." in last else ""


def is_text(path: str) -> bool:
    return extension(path) in TEXTS


def is_document(path: str) -> bool:
    return extension(path) in DOCUMENTS


def name_problems(path: str) -> list[Problem]:
    """Each part of a path (KIT\\KORVE.H, KIT/KORVE.H) must be an upper-case 8.3 name."""
    return [Problem(0, "name", f"{part!r} is not an upper-case 8.3 name")
            for part in split_name(path) if not _NAME.match(part)]


def line_problems(text: str, number: int, document: bool) -> list[Problem]:
    """The rules for one line of a text file, without its line end."""
    found = []
    bad = sorted({c for c in text if not (" " <= c <= "~" or (c == "\t" and not document))})
    if bad:
        found.append(Problem(number, "ascii", "holds " + ", ".join(f"{ord(c):02X}h" for c in bad) +
                             " (printable 7-bit ASCII only" + (", no tabs" if document else "") + ")"))
    if not document:
        return found
    if len(text) > WIDTH:
        found.append(Problem(number, "width", f"{len(text)} columns, over {WIDTH}"))
    if text != text.rstrip():
        found.append(Problem(number, "trailing", "blanks at the line's end"))
    for rule, pattern in _MARKDOWN:
        m = pattern.search(text)
        if m:
            found.append(Problem(number, "markdown", f"{rule} markup {m.group(0).strip()!r}"))
    return found


def problems(path: str, data: bytes) -> list[Problem]:
    """Every rule that the file named `path` with contents `data` breaks."""
    found = name_problems(path)
    if not is_text(path):
        return found
    document = is_document(path)
    if not data.endswith(b"\r\n"):
        found.append(Problem(0, "crlf", "does not end with CR LF"))
    lines = data.split(b"\r\n")
    if lines and lines[-1] == b"":
        lines.pop()
    for number, raw in enumerate(lines, 1):
        if b"\n" in raw or b"\r" in raw:
            found.append(Problem(number, "crlf", "a line end other than CR LF"))
            raw = raw.replace(b"\r", b"").replace(b"\n", b"")
        found.extend(line_problems(raw.decode("latin1"), number, document))
    return found


def to_dos(text: str, path: str) -> bytes:
    """A text as a DOS file: CR LF line ends, the last line ended too. It must
    already follow the rules (else ValueError naming the file and the line)."""
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    data = "".join(line + "\r\n" for line in lines).encode("utf-8")
    found = problems(path, data)
    if found:
        raise ValueError("\n".join(f"{path}:{p.line}: {p.rule}: {p.what}" for p in found))
    return data


def main(argv: list[str]) -> int:
    bad = 0
    for name in argv:
        with open(name, "rb") as f:
            data = f.read()
        shown = name.replace("\\", "/").split("/")[-1]
        for p in problems(shown, data):
            print(f"{name}:{p.line}: {p.rule}: {p.what}")
            bad += 1
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
