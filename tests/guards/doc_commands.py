#!/usr/bin/env python3
"""The build commands the documents give, run as they are written.

    doc_commands.py SOURCE_DIR DOS_DIR

In docs/interface.md and README.md every build block (doc_blocks.py: a
fenced block of commands of one toolchain, gcc, g++, bcc, NASM or another
that doc_blocks.TOOLCHAINS names) runs with `sh -e` in a scratch folder that
holds the source tree's kit/: each must end with status 0 and write nothing on
standard output or error (no warning), and a block that makes FIRST.COM
must make the same bytes as the build's FIRSTG.COM (gcc), FIRSTB.COM (bcc)
or FIRSTA.COM (NASM). Open Watcom's blocks (wcl, owcc) run with the
toolchain at $KORVE_WATCOM, and a block that makes FIRST.COM or FIRST.EXE
must make the build's FIRSTW?.COM/.EXE (wcl) or FIRSTO?.COM/.EXE (owcc),
? its memory model (T tiny, S small, C compact, M medium, L large); where
the build has no Open Watcom they are skipped, each with a line that says
so. The reference's program listings must be
kit/first.c and kit/first.asm as they are. The reference must name
each of the three; each README block must run. Prints one line a block;
exit status 1 on any failure.
"""

import os
import re
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from doc_blocks import WATCOM_TOOLCHAINS, build_blocks, fenced_blocks, run_block, watcom_env, watcom_root  # noqa: E402,E501

# The build's copy of what a block that makes FIRST.COM makes, by toolchain.
BUILT = {"gcc": "FIRSTG.COM", "bcc": "FIRSTB.COM", "nasm": "FIRSTA.COM"}
LISTINGS = {"/* first.c:": "kit/first.c", "; first.asm:": "kit/first.asm"}
WATCOM_BUILT = {f"FIRST{d}{m}.{'COM' if m == 'T' else 'EXE'}" for d in "WO" for m in "TSCML"}
# The 32-bit blocks (wcl386 -bcl=dos4g, owcc -bdos4g ...) make FIRST.EXE,
# the build's FIRST4G, FIRSTPW, FIRST32A.EXE (wcl386) and FIRSTO4G,
# FIRSTOPW, FIRSTO32.EXE (owcc), by DOS extender.
WATCOM32 = {"dos4g": "4G", "pmodew": "PW", "dos32a": "32A"}
WATCOM32_BUILT = {f"FIRST{d}{WATCOM32[x] if d == '' else WATCOM32[x][:2]}.EXE" for d in ("", "O") for x in WATCOM32}


def watcom32_built(chain, lines):
    """The build's FIRST program that a 32-bit block makes, or None."""
    found = re.search(r"-bcl=(dos4g|pmodew|dos32a)\b|-b(dos4g|pmodew|dos32a)\b", " ".join(lines))
    if not found:
        return None
    x = WATCOM32[found.group(1) or found.group(2)]
    return f"FIRST{x}.EXE" if chain == "wcl386" else f"FIRSTO{x[:2]}.EXE"


def watcom_built(chain, lines):
    """The build's FIRST program that a wcl or owcc block makes: W wcl, O
    owcc, and the memory model (T when it makes a .COM, S by default)."""
    text = " ".join(lines)
    driver = "W" if chain == "wcl" else "O"
    if re.search(r"-bcl=com\b|-bcom\b", text):
        return f"FIRST{driver}T.COM"
    model = re.search(r"(?:^| )-m([scml])\b|-mcmodel=([scml])\b", text)
    letter = (model.group(1) or model.group(2)).upper() if model else "S"
    return f"FIRST{driver}{letter}.EXE"


def check_watcom_sizes(source, dos, failures):
    """The reference's row of FIRST's sizes by wcl and owcc -s, tiny to
    large, against the build's FIRSTW? (and FIRSTO?, the same bytes)."""
    row = "| `wcl`, `owcc -s` |"
    with open(os.path.join(source, "docs/interface.md"), encoding="utf-8") as f:
        found = [line for line in f if line.startswith(row)]
    if len(found) != 1:
        failures.append(f"docs/interface.md: {len(found)} rows of FIRST's Watcom sizes, not one")
        return
    stated = [c.strip() for c in found[0][len(row):].strip().strip("|").split("|")]
    for letter, size in zip("TSCML", stated):
        name = f"FIRSTW{letter}.{'COM' if letter == 'T' else 'EXE'}"
        measured = os.path.getsize(os.path.join(dos, name))
        if size != str(measured):
            failures.append(f"docs/interface.md: {name} stated as {size} bytes, built as {measured}")
    print(f"docs/interface.md: FIRST's Watcom sizes {stated}")


def check_watcom32_sizes(source, dos, failures):
    """The reference's row of FIRST.EXE's sizes for DOS/4GW, PMODE/W and
    DOS/32A against the build's FIRST4G, FIRSTPW, FIRST32A.EXE (wcl386) and
    FIRSTO4G, FIRSTOPW, FIRSTO32.EXE (owcc -s)."""
    row = "| `wcl386`, `owcc -s` |"
    with open(os.path.join(source, "docs/interface.md"), encoding="utf-8") as f:
        found = [line for line in f if line.startswith(row)]
    if len(found) != 1:
        failures.append(f"docs/interface.md: {len(found)} rows of FIRST's 32-bit Watcom sizes, not one")
        return
    stated = [c.strip() for c in found[0][len(row):].strip().strip("|").split("|")]
    for x, size in zip(("4G", "PW", "32A"), stated):
        for name in (f"FIRST{x}.EXE", f"FIRSTO{x[:2]}.EXE"):
            measured = os.path.getsize(os.path.join(dos, name))
            if size != str(measured):
                failures.append(f"docs/interface.md: {name} stated as {size} bytes, built as {measured}")
    print(f"docs/interface.md: FIRST's 32-bit Watcom sizes {stated}")


def check_block(source, dos, where, chain, lines, failures):
    """Runs a block beside the source tree's kit/; the name of what it made."""
    with tempfile.TemporaryDirectory() as tree:
        os.symlink(os.path.join(source, "kit"), os.path.join(tree, "kit"))
        status, said, made = run_block(lines, tree, watcom_env() if chain in WATCOM_TOOLCHAINS else None)
    if status != 0 or said:
        failures.append(f"{where}: status {status}, output:\n{said}\n--- the block:\n" + "\n".join(lines))
        return None
    if len(made) != 1:
        failures.append(f"{where}: made {sorted(made)}, not one .COM or .EXE")
        return None
    name, data = next(iter(made.items()))
    built = watcom32_built(chain, lines) if name == "FIRST.EXE" else None
    if built:
        with open(os.path.join(dos, built), "rb") as b:
            if data != b.read():
                failures.append(f"{where}: {name} is not the build's {built}")
                return None
        return built
    if name in ("FIRST.COM", "FIRST.EXE") and chain in WATCOM_TOOLCHAINS:
        built = watcom_built(chain, lines)
        with open(os.path.join(dos, built), "rb") as b:
            if data != b.read():
                failures.append(f"{where}: {name} is not the build's {built}")
                return None
        return built
    if name == "FIRST.COM" and chain in BUILT:
        with open(os.path.join(dos, BUILT[chain]), "rb") as b:
            if data != b.read():
                failures.append(f"{where}: FIRST.COM is not the build's {BUILT[chain]}")
                return None
        return BUILT[chain]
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
                if doc.startswith("docs") and any(line.startswith(head) for line in lines[:2]):
                    with open(os.path.join(source, listing)) as f:
                        if f.read().rstrip("\n").split("\n") != lines:
                            failures.append(f"{where}: the listing is not {listing} as it is")
                    print(f"{where}: the listing of {listing}")
        for start, chain, lines in build_blocks(path, watcom=True):
            where = f"{doc}:{start}"
            if chain in WATCOM_TOOLCHAINS and not watcom_root():
                print(f"{where}: {chain}, SKIPPED: Open Watcom was not found (configure left the Watcom tests out)")
                continue
            result = check_block(source, dos, where, chain, lines, failures)
            if result:
                made.setdefault(doc, set()).add(result)
                print(f"{where}: {chain}, {len(lines)} lines, no warning, {result}")
    if watcom_root():
        check_watcom_sizes(source, dos, failures)
        check_watcom32_sizes(source, dos, failures)
    wanted = set(BUILT.values()) | (WATCOM_BUILT | WATCOM32_BUILT if watcom_root() else set())
    missing = wanted - made.get("docs/interface.md", set())
    if missing:
        failures.append(f"docs/interface.md gives no commands that make {sorted(missing)}")
    for failure in failures:
        print("FAIL " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
