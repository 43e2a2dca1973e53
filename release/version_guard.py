#!/usr/bin/env python3
"""The version guard: the texts of the kit that name the release's version
name the project's whole version (CMakeLists.txt's project(), the one
definition), not only its major number.

    version_guard.py --source DIR --version X.Y

The ident text (KORVE_IDENT_TEXT in kit/korve.h and kit/korve.inc, the
text the resident block carries and clients compare) must read
"KORVE vX.Y ...", and each kit file's licence line "KORVE client kit X.Y.".
CMake runs it at configure and stops on a finding; exit status 1 then,
with each as FILE: why.
"""

from __future__ import annotations

import argparse
import glob
import os
import re
import sys

IDENT = {"kit/korve.h": re.compile(r'^#define KORVE_IDENT_TEXT "(.*)"$', re.M),
         "kit/korve.inc": re.compile(r'^%define KORVE_IDENT_TEXT "(.*)"$', re.M)}
NUMBER = r"(\d+(?:\.\d+)*)"


def ident_problem(version: str, text: str) -> str | None:
    """Why the ident text does not name `version`, or None."""
    m = re.match(rf"KORVE v{NUMBER}(?= )", text)
    if not m:
        return f"the ident text {text!r} names no version as \"KORVE vX.Y ...\""
    if m.group(1) != version:
        return f"the ident text {text!r} names version {m.group(1)}, not {version}"
    return None


def licence_problem(version: str, first_line: str) -> str | None:
    """Why a kit file's first line (its licence line) does not name `version`."""
    m = re.search(rf"KORVE client kit {NUMBER}\.(?= )", first_line)
    if not m:
        return f"its first line {first_line!r} is not the licence line \"KORVE client kit X.Y. ...\""
    if m.group(1) != version:
        return f"its licence line names version {m.group(1)}, not {version}"
    return None


def problems(source: str, version: str) -> list[str]:
    found = []
    for path, pattern in IDENT.items():
        with open(os.path.join(source, path), encoding="ascii") as f:
            m = pattern.search(f.read())
        why = ident_problem(version, m.group(1)) if m else "no KORVE_IDENT_TEXT definition"
        if why:
            found.append(f"{path}: {why}")
    for path in sorted(glob.glob(os.path.join(source, "kit", "*"))):
        with open(path, encoding="ascii") as f:
            why = licence_problem(version, f.readline().rstrip("\n"))
        if why:
            found.append(f"{os.path.relpath(path, source)}: {why}")
    return found


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--source", required=True)
    ap.add_argument("--version", required=True)
    args = ap.parse_args(argv)
    found = problems(args.source, args.version)
    for f in found:
        print(f"version_guard: {f} (CMakeLists.txt's project() says {args.version})")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
