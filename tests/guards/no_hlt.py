#!/usr/bin/env python3
"""No HLT in a 32-bit DOS extender program's code (a program at ring 3
must not execute it: the kit's wait idles through INT 2Fh AX = 1680h).

    no_hlt.py OBJDUMP PROGRAM.EXE...

Each program is an LE executable behind its DOS stub (as wcl386 links for
DOS/4GW and PMODE/W): the pages of every object marked executable are
disassembled with objdump as 32-bit code. Fails when an HLT is among the
instructions, or when the kit's idle (mov $0x1680,%eax; int $0x2f) is
not, so a program without the kit's wait cannot pass by having none.
Prints each program's instruction count; exit status 1 on any failure.
"""

import struct
import subprocess
import sys
import tempfile


def code_objects(data):
    """The bytes of each executable object of an LE program."""
    le = struct.unpack_from("<I", data, 0x3C)[0]
    if data[le:le + 2] != b"LE":
        raise ValueError(f"no LE header at {le:#x}")
    page_size = struct.unpack_from("<I", data, le + 0x28)[0]
    last_page = struct.unpack_from("<I", data, le + 0x2C)[0]
    objects_at, count = struct.unpack_from("<II", data, le + 0x40)
    pages_total = struct.unpack_from("<I", data, le + 0x14)[0]
    pages_at = struct.unpack_from("<I", data, le + 0x80)[0]
    found = []
    for i in range(count):
        size, _, flags, first, pages, _ = struct.unpack_from("<IIIIII", data, le + objects_at + 24 * i)
        if not flags & 0x0004:
            continue
        chunks = []
        for page in range(first, first + pages):
            length = last_page if page == pages_total else page_size
            start = pages_at + (page - 1) * page_size
            chunks.append(data[start:start + length])
        found.append(b"".join(chunks)[:size])
    return found


def main():
    objdump, programs = sys.argv[1], sys.argv[2:]
    failures = []
    for program in programs:
        with open(program, "rb") as f:
            data = f.read()
        lines = []
        for code in code_objects(data):
            with tempfile.NamedTemporaryFile(suffix=".bin") as t:
                t.write(code)
                t.flush()
                out = subprocess.run([objdump, "-D", "-b", "binary", "-m", "i386", t.name],
                                     capture_output=True, text=True, check=True).stdout
            lines += [l.split("\t")[2] for l in out.splitlines() if l.count("\t") >= 2]
        ops = [l.split()[0] if l.split() else "" for l in lines]
        idle = any(a.replace(" ", "") == "mov$0x1680,%eax" and b.replace(" ", "") == "int$0x2f"
                   for a, b in zip(lines, lines[1:]))
        halts = ops.count("hlt")
        print(f"{program}: {len(lines)} instructions, {halts} HLT, the idle {'found' if idle else 'missing'}")
        if halts or not idle:
            failures.append(program)
    for program in failures:
        print(f"FAIL {program}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
