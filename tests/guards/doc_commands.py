#!/usr/bin/env python3
"""The build commands the documents give, run as they are written.

    doc_commands.py SOURCE_DIR DOS_DIR

In docs/interface.md and README.md every fenced block whose lines are all
commands of the client toolchain (gcc, g++, ld, objcopy, bcc, nasm, and
Open Watcom's wcl and owcc, with their continuation lines) runs with
`sh -e` in a scratch folder that holds the source tree's kit/: each must
end with status 0 and write nothing on standard output or error (no
warning), and a block that makes FIRST.COM or FIRST.EXE must make the same
bytes as the build's FIRSTG.COM (gcc), FIRSTB.COM (bcc), FIRSTA.COM
(NASM), FIRSTW?.COM/.EXE (wcl) or FIRSTO?.COM/.EXE (owcc), ? the memory
model (T tiny, S small, C compact, M medium, L large). The Watcom blocks
run with the toolchain at $KORVE_WATCOM (its environment: WATCOM, PATH,
INCLUDE); without it they are skipped, each with a line that says so. The reference's program listings must be
kit/first.c and kit/first.asm as they are. The reference must name
each of the three; each README block must run. Prints one line a block;
exit status 1 on any failure.
"""

import os
import re
import subprocess
import sys
import tempfile

TOOLS = ("gcc", "g++", "ld", "objcopy", "bcc", "nasm", "wcl", "owcc")
BUILT = {"gcc": "FIRSTG.COM", "bcc": "FIRSTB.COM", "nasm": "FIRSTA.COM"}
WATCOM_TOOLS = ("wcl", "owcc")
WATCOM = os.environ.get("KORVE_WATCOM", "")


def watcom_built(lines):
    """The build's FIRST program that a wcl or owcc block makes: its letter
    (W wcl, O owcc) and memory model (T when it makes a .COM)."""
    text = " ".join(lines)
    driver = "W" if lines[0].split(" ", 1)[0] == "wcl" else "O"
    if re.search(r"-bcl=com\b|-bcom\b", text):
        return f"FIRST{driver}T.COM"
    model = re.search(r"(?:^| )-m([scml])\b|-mcmodel=([scml])\b", text)
    letter = (model.group(1) or model.group(2)).upper() if model else "S"
    return f"FIRST{driver}{letter}.EXE"


def watcom_env():
    """The environment Open Watcom's owsetenv.sh gives."""
    env = dict(os.environ)
    env["WATCOM"] = WATCOM
    env["PATH"] = os.path.join(WATCOM, "binl64") + os.pathsep + os.path.join(WATCOM, "binw") + os.pathsep + env["PATH"]
    env["INCLUDE"] = os.path.join(WATCOM, "h")
    env.pop("LIB", None)
    return env
LISTINGS = {"/* first.c:": "kit/first.c", "; first.asm:": "kit/first.asm"}


def fenced_blocks(path):
    """(first line number, [lines]) of each fenced block."""
    blocks, inside, lines, start = [], False, [], 0
    with open(path) as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if line.startswith("```"):
                if inside:
                    blocks.append((start, lines))
                inside, lines, start = not inside, [], number + 1
            elif inside:
                lines.append(line)
    return blocks


def is_commands(lines):
    """Every line a toolchain command, or the continuation of one."""
    continued = False
    for line in lines:
        if not continued and line.split(" ", 1)[0] not in TOOLS:
            return False
        continued = line.endswith("\\")
    return bool(lines)


def tool_of(lines):
    """The compiler or assembler of a block that makes FIRST.COM."""
    first = lines[0].split(" ", 1)[0]
    return "gcc" if first in ("gcc", "g++") else first


def built_of(lines):
    """The build's program that a block making FIRST.COM or FIRST.EXE must equal."""
    tool = tool_of(lines)
    return watcom_built(lines) if tool in WATCOM_TOOLS else BUILT[tool]


def run_block(source, dos, where, lines, failures):
    script = "\n".join(lines) + "\n"
    with tempfile.TemporaryDirectory() as work:
        os.symlink(os.path.join(source, "kit"), os.path.join(work, "kit"))
        env = watcom_env() if tool_of(lines) in WATCOM_TOOLS else None
        r = subprocess.run(["sh", "-e", "-c", script], cwd=work, capture_output=True, text=True, env=env)
        said = (r.stdout + r.stderr).strip()
        if r.returncode != 0 or said:
            failures.append(f"{where}: status {r.returncode}, output:\n{said}\n--- the block:\n{script}")
            return None
        made = [n for n in os.listdir(work) if n.endswith((".COM", ".EXE"))]
        if len(made) != 1:
            failures.append(f"{where}: made {made}, not one .COM or .EXE")
            return None
        name = made[0]
        if name in ("FIRST.COM", "FIRST.EXE"):
            built = built_of(lines)
            with open(os.path.join(work, name), "rb") as a, open(os.path.join(dos, built), "rb") as b:
                if a.read() != b.read():
                    failures.append(f"{where}: FIRST.COM is not the build's {built}")
                    return None
            return built
        return name


def main():
    source, dos = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    failures = []
    made = {}
    for doc in ("docs/interface.md", "README.md"):
        path = os.path.join(source, doc)
        for start, lines in fenced_blocks(path):
            where = f"{doc}:{start}"
            for head, listing in LISTINGS.items():
                if doc.startswith("docs") and lines and lines[0].startswith(head):
                    with open(os.path.join(source, listing)) as f:
                        if f.read().rstrip("\n").split("\n") != lines:
                            failures.append(f"{where}: the listing is not {listing} as it is")
                    print(f"{where}: the listing of {listing}")
            if not is_commands(lines):
                continue
            if tool_of(lines) in WATCOM_TOOLS and not WATCOM:
                print(f"{where}: SKIPPED, Open Watcom was not found (configure left the Watcom tests out)")
                continue
            result = run_block(source, dos, where, lines, failures)
            if result:
                made.setdefault(doc, set()).add(result)
                print(f"{where}: {len(lines)} lines, no warning, {result}")
    wanted = set(BUILT.values())
    if WATCOM:
        wanted |= {f"FIRST{d}{m}.{'COM' if m == 'T' else 'EXE'}" for d in "WO" for m in "TSCML"}
    missing = wanted - made.get("docs/interface.md", set())
    if missing:
        failures.append(f"docs/interface.md gives no commands that make {sorted(missing)}")
    for failure in failures:
        print("FAIL " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
