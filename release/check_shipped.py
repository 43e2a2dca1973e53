#!/usr/bin/env python3
"""What the shipped texts name, against what ships.

    check_shipped.py --source DIR --build DIR --version X.Y [--only files|leaks]

Every text file of the release (README.TXT, INTERFAC.TXT, KORVE.LSM,
LICENSE.TXT and the kit's sources), read from the archive, must name:
- no path of the source tree (client/, tests/, e2e/, docs/, release/, ...,
  build/), no developers' file (a file of the tree that does not ship:
  BENCHMARKS.md, interface.md, programs.cmake), no build tool of the tree
  (cmake, ctest, a --target, run.sh);
- no test: a GoogleTest suite's case or pattern (FirstClient.*), a CTest
  name (kit.guard.m32, e2e.kit), an e2e check (check_first_clients), the
  tests' marker (*tests*), a test program of the build (KITCLI, FIRSTG:
  every .COM of build/dos that the release does not ship);
- no file that is not in the package: every name with a DOS program's,
  text's or source's extension (KIT\\FIRST.ASM, kit/first.asm, FIRST.ASM,
  KORVECHK.COM) is a file of the archive and of the image alike, unless it
  is one a user makes or has (FIRST.COM or FIRST.EXE built from a kit
  source, DOS's AUTOEXEC.BAT, a compiler's <stddef.h>: NOT_PACKAGED).
Every section that a text points to (INTERFAC.TXT, section "A first
client"; README's "Writing a client") is a section of that file.
--only files checks the names that a text gives as the package's (every
file name in README.TXT, every name in the kit's folder, KIT\\FIRST.ASM or
kit/first.asm, anywhere) and the sections pointed to; --only leaks the rest.
Each finding is FILE:LINE: what. Exit status 1 with any.
"""

from __future__ import annotations

import argparse
import glob
import io
import os
import re
import subprocess
import sys
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import make_dist  # noqa: E402

# The source tree's top-level folders (kit/ ships as KIT\ and is fine).
TREE_FOLDERS = ("client", "tests", "e2e", "bench", "docs", "release", "platform", "resident", "installer",
                "pcmodel", "scripts", "web", "build", "cmake", "dist", "dos-user")
# (what, pattern) of the developers' things a shipped text must not name.
FORBIDDEN = [
    ("a path of the source tree", re.compile(r"(?<![\w.\\/-])(" + "|".join(TREE_FOLDERS) + r")/")),
    ("a build tool of the source tree", re.compile(r"\b(ctest|cmake|run\.sh)\b|--target\b")),
    ("a test", re.compile(r"\*tests\*|\*e2e[.\w]*\*|\bcheck_[a-z]\w+|\b(?:kit|guards|dist|e2e|web|model)\.[a-z_]\w*")),
]
# Files a text may name that are not in the package: what the reference's
# commands make, what DOS and its programs have, the compilers' own headers.
NOT_PACKAGED = {
    "FIRST.COM", "FIRST.ELF", "EXAMPLE.ELF", "CRT0.O", "FIRST.O", "EXAMPLE.O", "KORVE10.ZIP", "KORVE10.IMG",
    "AUTOEXEC.BAT", "CONFIG.SYS", "COMMAND.COM", "HIMEM.SYS", "EMM386.EXE", "JEMMEX.EXE", "MOUSE.COM",
    "STDDEF.H", "STDINT.H", "DOS.H", "I86.H", "CONIO.H", "STDIO.H", "STDLIB.H", "STRING.H",
    "DOS4GW.EXE", "PMODEW.EXE", "DOS32A.EXE",       # the DOS extenders that come with Open Watcom
}
# What the reference's build commands make of a kit source (first.c gives
# FIRST.COM, FIRST.EXE, first.o ...), by extension.
BUILT_FROM_KIT = ("COM", "EXE", "O", "OBJ", "ELF", "MAP", "LST")
# The output a build command of the reference names (-fe=NAME, -o NAME).
BUILD_OUTPUT = re.compile(r"(?:-fe=|-o\s+)([A-Za-z0-9_]{1,8}\.(?:COM|EXE))\b", re.I)
# Files that programs make, named by a pattern: DEMO's saved screens, a
# redirection's output in an example.
MADE = re.compile(r"DEMO[0-9N]{4}\.(BMP|TXT)|OUT\d*\.TXT")
# Test programs named as English words, which the reference uses as words
# too (INT 61 - KORVE - GET POINTER TO MOUSE POSITION): not looked for.
ENGLISH = {"BREAKS", "CLOCK", "GFX", "HIGH", "HOLD", "MOUSE", "PAINT", "PUT", "QUIT", "RATE", "SILENT", "TIMER"}
FILE_NAME = re.compile(r"(?<![\w.])((?:[A-Za-z0-9_]+[\\/])?[A-Za-z0-9_~$-]{1,8}\.(?:COM|EXE|TXT|H|INC|C|CPP|ASM|S|LD|"
                       r"LSM|BAT|SYS|ZIP|IMG|BMP|O|ELF))(?![\w])", re.I)
TEXT_KINDS = ("source", "reference", "template")


def suites(build: str) -> set[str]:
    """The GoogleTest suites among the build's CTest names (Suite.Case)."""
    r = subprocess.run(["ctest", "--test-dir", build, "-N"], capture_output=True, text=True)
    names = re.findall(r"Test\s+#\d+: (\S+)", r.stdout)
    found = set()
    for n in names:
        m = re.fullmatch(r"(?:\w+/)?([A-Z]\w+)\.\w+(?:/\w+)?", n)
        if m:
            found.add(m.group(1))
    return found


NAME_WITH_EXTENSION = re.compile(r"(?<![\w.-])([\w-]+(?:\.[\w-]+)*\.[A-Za-z0-9]+)(?![\w-])")


def source_files(source: str) -> set[str]:
    """The names (lower case) of the files of the source tree: git's, or
    outside a git work tree every file but build output and npm folders."""
    r = subprocess.run(["git", "-C", source, "ls-files", "-z"], capture_output=True)
    if r.returncode == 0:
        paths = [p for p in r.stdout.decode().split("\0") if p]
    else:
        paths = []
        for here, dirs, names in os.walk(source):
            dirs[:] = [d for d in dirs if not (d.startswith("build") or d in (".git", "node_modules"))]
            paths += names
    return {os.path.basename(p).lower() for p in paths}


def findings_in(name: str, text: str, packaged: dict[str, set[str]], test_words: re.Pattern | None,
                only: str | None = None, dev_files: frozenset = frozenset(),
                made: frozenset = frozenset()) -> list[str]:
    """The findings of one shipped text. dev_files: names of the source
    tree's files that do not ship; made: names a user makes from the kit
    (FIRST.COM, FIRST.EXE from first.c)."""
    found = []
    for number, line in enumerate(text.split("\r\n"), 1):
        where = f"{name}:{number}"
        if only != "files":
            for m in NAME_WITH_EXTENSION.finditer(line):
                if m.group(1).lower() in dev_files:
                    found.append(f"{where}: a developers' file: {m.group(1)!r}")
        if only == "files":
            test_words = None
        for what, pattern in FORBIDDEN if only != "files" else []:
            for m in pattern.finditer(line):
                found.append(f"{where}: {what}: {m.group(0)!r}")
        if test_words:
            for m in test_words.finditer(line):
                found.append(f"{where}: a test: {m.group(0)!r}")
        for m in FILE_NAME.finditer(line):
            named = m.group(1).replace("/", "\\").upper()
            as_packaged = name == "README.TXT" or named.startswith("KIT\\")
            if only == ("leaks" if as_packaged else "files"):
                continue
            base = named.split("\\")[-1]
            if named in NOT_PACKAGED or base in NOT_PACKAGED or f"<{m.group(1)}>" in line \
                    or MADE.fullmatch(base) or base in made:
                continue
            for where_packed, names in packaged.items():
                if named not in names and named.split("\\")[-1] not in names:
                    found.append(f"{where}: {m.group(1)!r} is not a file of {where_packed}")
    return found


# A pointer into a shipped text: INTERFAC.TXT, section "A first client";
# README.TXT's "Writing a client" (in C strings the quotes are escaped).
POINTER = re.compile(r'(INTERFAC\.TXT|README(?:\.TXT)?)(?:\s*,\s*|\s+|\'s\s+)(?:sections?\s+)?\\?"([^"\\]+)\\?"'
                     r'|\bsections?\s+\\?"([^"\\]+)\\?"')


def sections(text: str) -> set[str]:
    """The titles of a DOS text's sections: a line over a rule of '=' or '-',
    or a line of its own between blank lines (a deeper heading), lower case."""
    lines = text.split("\r\n")
    found = set()
    for k, line in enumerate(lines):
        t = line.strip()
        if not t:
            continue
        under = lines[k + 1] if k + 1 < len(lines) else ""
        alone = (k == 0 or not lines[k - 1].strip()) and not under.strip()
        if re.fullmatch(r"=+|-+", under.strip()) or alone:
            found.add(t.lower())
            found.add(re.sub(r"\s*\(.*\)$", "", t).lower())     # "g++ and gcc -m16 (tested)"
    return found


def pointer_findings(name: str, text: str, titles: dict[str, set[str]]) -> list[str]:
    """Each section a text points to (INTERFAC.TXT's when it names no file,
    or its own where it is INTERFAC.TXT) must be a section of that file."""
    found = []
    joined = re.sub(r"\\\r\n\s*", " ", text)                # C's line continuations
    flat = re.sub(r"\s*\r\n\s*(?:\*\s|;\s*|//\s*|#\s*)?", " ", joined)
    starts = [0]
    for m in re.finditer(r"\r\n", text):
        starts.append(m.end())
    for m in POINTER.finditer(flat):
        target = m.group(1) or "INTERFAC.TXT"
        title = (m.group(2) or m.group(3)).strip()
        target = "README.TXT" if target.startswith("README") else "INTERFAC.TXT"
        if title.lower() not in titles.get(target, set()):
            line = _line_of(text, title)
            found.append(f"{name}:{line}: points to {target}'s section {title!r}, which {target} does not have")
    return found


def _line_of(text: str, fragment: str) -> int:
    """The line where a fragment (its first word) appears, for the message."""
    lines = text.split("\r\n")
    for probe in (fragment, max(fragment.split(), key=len)):
        for number, line in enumerate(lines, 1):
            if probe in line:
                return number
    return 1


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--source", required=True)
    ap.add_argument("--build", required=True)
    ap.add_argument("--version", required=True)
    ap.add_argument("--only", choices=("files", "leaks"))
    ap.add_argument("--archive", help="another archive to read (default: the build's)")
    ap.add_argument("--image", help="another image to read (default: the build's)")
    args = ap.parse_args(argv)
    base = make_dist.base_name(args.version)
    archive = args.archive or os.path.join(args.build, "dist", base + ".ZIP")
    image = args.image or os.path.join(args.build, "dist", base + ".IMG")
    with open(archive, "rb") as f:
        z = zipfile.ZipFile(io.BytesIO(f.read()))
    in_archive = {i.filename.rstrip("/").replace("/", "\\").upper() for i in z.infolist()}
    env = dict(os.environ, MTOOLS_SKIP_CHECK="1", LC_ALL="C")
    listed = subprocess.run(["mdir", "-/", "-b", "-i", image, "::"], capture_output=True, text=True, env=env)
    in_image = {p[len("::/"):].rstrip("/").replace("/", "\\").upper() for p in listed.stdout.split()}
    # A file named by its name alone (FIRST.ASM) is found in its folder too.
    packaged = {"the archive": in_archive | {n.split("\\")[-1] for n in in_archive},
                "the image": in_image | {n.split("\\")[-1] for n in in_image}}

    items = make_dist.shipped(os.path.join(args.source, "release", "files.txt"))
    shipped_names = {s.name.split("\\")[-1].upper() for s in items}
    # What a user builds from the kit's sources: FIRST.COM, FIRST.EXE, hook.o ...
    kit_stems = {s.name.split("\\")[-1].split(".")[0] for s in items if s.name.startswith("KIT\\")}
    made = {f"{stem}.{ext}" for stem in kit_stems for ext in BUILT_FROM_KIT}
    # ... and what the reference's own commands name as their output
    # (wcl386 ... -fe=FIRST4G.EXE, owcc ... -o FIRSTO4G.EXE).
    if "INTERFAC.TXT" in z.namelist():
        for m in BUILD_OUTPUT.finditer(z.read("INTERFAC.TXT").decode("ascii")):
            made.add(m.group(1).upper())
    made = frozenset(made)
    shipped_sources = {os.path.basename(s.origin).lower() for s in items if s.kind != "program"}
    dev_files = frozenset(source_files(args.source) - shipped_sources - {n.lower() for n in shipped_names}
                          - {n.lower() for n in NOT_PACKAGED})      # <dos.h> is the compiler's too
    test_programs = sorted({os.path.basename(p)[:-4] for p in glob.glob(os.path.join(args.build, "dos", "*.COM"))
                            if os.path.basename(p).upper() not in shipped_names} - ENGLISH - kit_stems)
    words = [rf"\b{re.escape(p)}\b" for p in test_programs]
    words += [rf"\b{re.escape(s)}\.(?:\*|[A-Z]\w*)" for s in sorted(suites(args.build))]
    test_words = re.compile("|".join(words)) if words else None

    findings = []
    texts = [s for s in make_dist.shipped(os.path.join(args.source, "release", "files.txt"))
             if s.kind in TEXT_KINDS]
    titles = {n: sections(z.read(n).decode("ascii")) for n in ("INTERFAC.TXT", "README.TXT")
              if n in z.namelist()}
    for s in texts:
        try:
            data = z.read(s.zip_path)
        except KeyError:
            findings.append(f"{s.name}: not in the archive")
            continue
        findings += findings_in(s.name, data.decode("ascii"), packaged, test_words, args.only,
                                dev_files, made)
        if args.only != "leaks":
            findings += pointer_findings(s.name, data.decode("ascii"), titles)
    for f in findings:
        print(f"check_shipped: {f}")
    print(f"check_shipped: {len(texts)} texts read, {len(findings)} findings "
          f"({len(test_programs)} test programs and the tests of {args.build} looked for)")
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
