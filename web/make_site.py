#!/usr/bin/env python3
"""Builds the folder that the page is served from.

    make_site.py --out DIR --dos BUILD_DOS --jsdos JSDOS_DIST --root REPO
                 --node NODE --release RELEASE_DIR --release-name KORVE10

DIR gets the page (index.html, korve-page.js, korve-page.css from web/),
js-dos's dist files under js-dos/ (the player, its stylesheet and the
emulators, without source maps and symbol files), the bundle korve.jsdos,
the release's archive and floppy image (RELEASE_DIR/KORVE10.ZIP and .IMG,
as the release build made them) under download/, and the README, the
interface reference, the design notes and the benchmarks, each as an HTML
page rendered by render_docs.mjs (marked) and as the Markdown it is made
from. The bundle is a zip: .jsdos/jsdos.json,
.jsdos/dosbox.conf (web/dosbox.conf, whose [autoexec] runs START.BAT),
START.BAT and the DOS programs from BUILD_DOS: those that the release
ships (release/files.txt's program lines) and the page's own test tool
SCRDUMP.COM. Files are rewritten only when their contents
change, so a rebuild leaves an unchanged site alone.
"""

import argparse
import io
import os
import subprocess
import sys
import zipfile

PAGE_FILES = ["index.html", "korve-page.js", "korve-page.css"]
PAGE_TOOLS = ["SCRDUMP.COM"]      # the page's check reads the screen with it
DOCS = ["README.md", "docs/interface.md", "docs/design.md", "BENCHMARKS.md"]
RELEASE_SUFFIXES = [".ZIP", ".IMG"]
SKIPPED_SUFFIXES = (".map", ".symbols", ".d.ts")
# A fixed time for every zip entry, so the same inputs give the same bundle.
ZIP_TIME = (2026, 1, 1, 0, 0, 0)


def put(path, data):
    """Writes data to path unless the file already holds exactly that."""
    try:
        with open(path, "rb") as f:
            if f.read() == data:
                return
    except FileNotFoundError:
        os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def dos_text(data):
    """A text file with DOS line ends."""
    return data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")


def bundle(conf, batch, programs):
    """The js-dos bundle: configuration, start batch and programs, in a zip."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        def add(name, data):
            z.writestr(zipfile.ZipInfo(name, ZIP_TIME), data, zipfile.ZIP_DEFLATED)
        add(".jsdos/jsdos.json", b'{"version":"8"}\n')
        add(".jsdos/dosbox.conf", conf)
        add("START.BAT", dos_text(batch))
        for name, data in programs:
            add(name, data)
    return out.getvalue()


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--out", required=True)
    ap.add_argument("--dos", required=True)
    ap.add_argument("--jsdos", required=True, help="js-dos's dist folder")
    ap.add_argument("--root", required=True, help="the repository")
    ap.add_argument("--node", required=True, help="Node.js, for render_docs.mjs")
    ap.add_argument("--release", required=True, help="the release build's folder")
    ap.add_argument("--release-name", required=True, help="the release's file name, without suffix")
    args = ap.parse_args(argv)
    web = os.path.join(args.root, "web")

    for name in PAGE_FILES:
        put(os.path.join(args.out, name), read(os.path.join(web, name)))

    for folder, _, files in os.walk(args.jsdos):
        rel = os.path.relpath(folder, args.jsdos)
        if rel.split(os.sep)[0] == "types":
            continue
        for name in files:
            if not name.endswith(SKIPPED_SUFFIXES):
                put(os.path.normpath(os.path.join(args.out, "js-dos", rel, name)),
                    read(os.path.join(folder, name)))

    sys.path.insert(0, os.path.join(args.root, "release"))
    import make_dist
    programs = []
    for name in make_dist.programs(os.path.join(args.root, "release", "files.txt")) + PAGE_TOOLS:
        path = os.path.join(args.dos, name)
        if not os.path.exists(path):
            sys.exit(f"make_site: {path} is missing")
        programs.append((name, read(path)))
    put(os.path.join(args.out, "korve.jsdos"),
        bundle(read(os.path.join(web, "dosbox.conf")), read(os.path.join(web, "START.BAT")), programs))

    for suffix in RELEASE_SUFFIXES:
        name = args.release_name + suffix
        path = os.path.join(args.release, name)
        if not os.path.exists(path):
            sys.exit(f"make_site: {path} is missing (the release build makes it)")
        put(os.path.join(args.out, "download", name), read(path))

    for source in DOCS:
        put(os.path.join(args.out, source), read(os.path.join(args.root, source)))
    r = subprocess.run([args.node, os.path.join(web, "render_docs.mjs"), "--root", args.root, "--out", args.out]
                       + DOCS, check=False)
    if r.returncode != 0:
        sys.exit(f"make_site: render_docs.mjs failed with status {r.returncode}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
