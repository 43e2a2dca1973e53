#!/usr/bin/env python3
"""The figures the user's reference states, against what the bench measures.

    reference_figures.py KORVE_BENCH REFERENCE.md

Runs korve-bench with --figures (every row of its report as "figure TAB
value") and reads the tables of the reference whose header row is one of
FIGURE_TABLES below, wherever they stand:

  | INT 61h function | Stack bytes | Instructions |   rows 0000h ... 0007h to
      FFFFh, "0003h, INT 23h a bare IRET": the bench's "service function n"
      rows, the stack with the INT's 6-byte frame added, the instructions
      the manager runs (the first number of the bench's value);
  | Handler | Stack bytes | Instructions |   rows named as the bench's
      handler paths, the stack with the processor's frame (6 bytes; 4 for
      the mouse driver's far call);
  | Call | Stack bytes, gcc -m16 | Stack bytes, bcc | ... |   rows
      korve_...(...) as the bench names the calls of korve.h, the columns
      in the pairs of CALL_COLUMNS (gcc and bcc; Open Watcom's small and
      large models), one pair or more;
  | Macro | Bytes | Stack bytes |   rows KORVE_... as the bench names the
      macros of korve.inc ("-": the bench has no such figure);
  | Figure | Measured |   rows named as in FIGURES below (or exactly as a
      bench row), the first number of the bench's value.

The entries of INT 61h ("INT 61 - KORVE - ...", one per function, its
"AX = 000nh" line naming it) give the first figures of their "Stack: N
bytes" and "Cost: N instructions" the same way as the service table.

Every cell must equal the bench's figure, and every figure of the manager's
service, its handlers, korve.h's calls and korve.inc's macros that the
bench measures must be in such a table (a call or macro measured twice,
"again", once). Prints each mismatch; exit status 1 on any.
"""

import re
import subprocess
import sys
import tempfile

FRAME = 6            # the INT's own frame: FLAGS, CS, IP
FAR_CALL_FRAME = 4   # the mouse driver calls its event routine far

FIGURE_TABLES = {
    ("INT 61h function", "Stack bytes", "Instructions"): "service",
    ("Handler", "Stack bytes", "Instructions"): "handler",
    ("Macro", "Bytes", "Stack bytes"): "macro",
    ("Figure", "Measured"): "figure",
}
BEYOND = ": stack bytes beyond the processor's frame"
# The column pairs of a call table and the bench's row for each pair.
CALL_COLUMNS = {
    ("Stack bytes, gcc -m16", "Stack bytes, bcc"): ": stack bytes, gcc -m16 (not inlined) / bcc",
    ("Stack bytes, Open Watcom small", "Stack bytes, Open Watcom large"):
        ": stack bytes, Open Watcom small / large model (wcl's inlining)",
}


def table_kind(header):
    """The kind of a figure table by its header's cells, or None."""
    if tuple(header) in FIGURE_TABLES:
        return FIGURE_TABLES[tuple(header)]
    pairs = [tuple(header[i:i + 2]) for i in range(1, len(header), 2)]
    if header[0] == "Call" and len(header) % 2 == 1 and pairs and all(p in CALL_COLUMNS for p in pairs):
        return "call"
    return None
# The program's figures, as the reference names them, and the bench's rows.
FIGURES = {
    "KORVE.COM, bytes": "KORVE.COM: bytes",
    "Memory the start uses from the program segment prefix, bytes":
        "resident bytes used of 3000 paragraphs",
    "The smallest memory block it installs in, paragraphs":
        "KORVE.COM: the smallest memory block it installs in (one paragraph less: status 3)",
}


def cells(line):
    return [c.strip().strip("`").strip() for c in line.strip().strip("|").split("|")]


def tables(path):
    """(kind, line number, header, cells) of every row of every figure table."""
    rows = []
    with open(path) as f:
        lines = f.read().split("\n")
    i = 0
    while i < len(lines):
        kind = header = None
        if lines[i].startswith("|"):
            header = cells(lines[i])
            kind = table_kind(header)
        if kind and i + 1 < len(lines) and lines[i + 1].startswith("|---"):
            i += 2
            while i < len(lines) and lines[i].startswith("|"):
                rows.append((kind, i + 1, header, cells(lines[i])))
                i += 1
        else:
            i += 1
    return rows


def service_entries(path):
    """(line number, function, stack, instructions) of each INT 61h entry."""
    found = []
    with open(path) as f:
        text = f.read()
    starts = [m.start() for m in re.finditer(r"^INT 61 - KORVE - ", text, re.M)]
    for i, at in enumerate(starts):
        entry = text[at:starts[i + 1] if i + 1 < len(starts) else len(text)]
        entry = entry.split("\n---")[0]
        fn = re.search(r"AX = (000[0-7])h", entry)
        stack = re.search(r"Stack: (\d+) bytes", entry)
        cost = re.search(r"Cost: (\d+) instructions", entry)
        line = text.count("\n", 0, at) + 1
        found.append((line, int(fn.group(1), 16) if fn else None, stack and stack.group(1),
                      cost and cost.group(1)))
    return found


def first_number(value):
    m = re.match(r"\d+", value)
    return int(m.group()) if m else None


def main():
    bench, reference = sys.argv[1], sys.argv[2]
    with tempfile.NamedTemporaryFile("r", suffix=".tsv") as out:
        subprocess.run([bench, "--figures", out.name], check=True, stdout=subprocess.DEVNULL)
        figures = dict(line.rstrip("\n").split("\t", 1) for line in out if "\t" in line)

    errors = []
    covered = set()
    unmeasured = set()

    def expect(where, cell, key, want):
        """The cell against the bench's row `key` (want: its value as stated)."""
        if key not in figures:
            if cell != "-":
                errors.append(f"{where}: the bench has no figure '{key}'")
            return
        covered.add(key)
        if cell != str(want(figures[key])):
            errors.append(f"{where}: '{cell}' stated, the bench measures {want(figures[key])} ('{key}')")

    with_frame = lambda extra: (lambda v: first_number(v) + extra)
    for kind, number, header, row in tables(reference):
        where = f"{reference}:{number}"
        label = row[0]
        if kind == "service":
            if label == "0003h, INT 23h a bare IRET":
                name = "service function 3, INT 23h a bare IRET"
            elif label == "0007h to FFFFh":
                name = "service function 7"
            else:
                name = f"service function {int(label.rstrip('h'), 16)}"
            expect(where, row[1], name + BEYOND, with_frame(FRAME))
            expect(where, row[2], name + ": instructions", with_frame(0))
        elif kind == "handler":
            frame = FAR_CALL_FRAME if label.startswith("mouse event") else FRAME
            expect(where, row[1], label + BEYOND, with_frame(frame))
            expect(where, row[2], label + ": instructions", with_frame(0))
        elif kind == "call":
            for i in range(1, len(header), 2):
                suffix = CALL_COLUMNS[tuple(header[i:i + 2])]
                if not any(k.endswith(suffix) for k in figures):
                    unmeasured.add(" / ".join(header[i:i + 2]))
                    continue            # that compiler is not in this build
                key = f"korve.h {label}{suffix}"
                cell = "-" if row[i] == row[i + 1] == "-" else f"{row[i]} / {row[i + 1]}"
                expect(where, cell, key, lambda v: v)
        elif kind == "macro":
            expect(where, row[1], f"korve.inc {label}: bytes assembled", lambda v: v)
            expect(where, row[2], f"korve.inc {label}: stack bytes", lambda v: v)
        else:
            key = FIGURES.get(label, label)
            if "Open Watcom" in key and key not in figures and not any("Open Watcom" in k for k in figures):
                unmeasured.add(key)     # no Open Watcom in this build
                continue
            expect(where, row[1], key, with_frame(0))

    for number, fn, stack, cost in service_entries(reference):
        where = f"{reference}:{number}"
        if fn is None or stack is None or cost is None:
            errors.append(f"{where}: an INT 61h entry without its function, Stack: or Cost: figure")
            continue
        name = f"service function {fn}"
        expect(where, stack, name + BEYOND, with_frame(FRAME))
        expect(where, cost, name + ": instructions", with_frame(0))

    for key in figures:
        stated = (key.startswith(("korve.h ", "korve.inc ", "service function "))
                  or (key.endswith(BEYOND) and not key.startswith("reference ")))
        if stated and ", again:" not in key and key not in covered:
            errors.append(f"{reference}: no figure table states '{key}' = {figures[key]}")

    for e in errors:
        print(e)
    for u in sorted(unmeasured):
        print(f"not measured in this build (its compiler is absent), not checked: {u}")
    print(f"{len(covered)} figures of the reference checked against the bench; {len(errors)} wrong or missing")
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
