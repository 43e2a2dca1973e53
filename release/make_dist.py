#!/usr/bin/env python3
"""The release: one ZIP archive and one 1.44 MB FAT12 floppy image holding
the same files, named with the version (KORVE10.ZIP and KORVE10.IMG for
1.0), the only two files in the output folder.

    make_dist.py --source DIR --build DIR --boot BOOT.BIN --version X.Y --out DIR

files.txt lists what goes in. Programs are taken from BUILD/dos as built;
text files become DOS text (dostext.py: CR LF, 7-bit ASCII, and for the
documents 79 columns and no markup), or the build stops naming the file
and the line. The same commit gives the same bytes wherever and whenever
it is built: every entry carries the commit's time (SOURCE_DATE_EPOCH when
it is set, else the time of the source tree's last git commit; outside a
git work tree, the newest time of the files shipped from the sources), entries
are sorted by name, and the volume serial is that time's DOS date and time
words. Nothing of the build folder, the host or the clock goes in.

The archive stores a name inside a folder in lower case (kit/korve.h), as
the sources name each other (#include "korve.h"), so that they build after
unzip on a case-sensitive host; DOS's unzip tools show such names in upper
case. Top-level names stay as files.txt gives them. The image is written
by mtools (mformat, mmd, mcopy) with the DOS names in upper case; mtools
takes every time it writes from SOURCE_DATE_EPOCH, the commit's, read as
UTC.
"""

from __future__ import annotations

import argparse
import io
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile
from typing import NamedTuple

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import dostext  # noqa: E402
import md2txt  # noqa: E402

LIST = os.path.join(HERE, "files.txt")
KINDS = ("program", "source", "reference", "template")
ATTR_ARCHIVE, ATTR_DIRECTORY = 0x20, 0x10      # DOS file attributes
SECTORS, SECTOR = 2880, 512                     # a 1.44 MB floppy


class Shipped(NamedTuple):
    name: str       # in the release, with DOS's backslash: KIT\KORVE.H
    kind: str       # one of KINDS
    origin: str     # the CMake target, or the path in the source tree
    what: str       # the words in README.TXT's list
    line: int       # in files.txt

    @property
    def path(self) -> str:
        """The name with forward slashes, as the image holds it: KIT/KORVE.H."""
        return self.name.replace("\\", "/")

    @property
    def zip_path(self) -> str:
        """The name in the archive: kit/korve.h (top-level names as they are)."""
        return zip_name(self.path)


def zip_name(path: str) -> str:
    """An image path as the archive stores it: inside a folder, lower case."""
    return path.lower() if "/" in path else path


class DistError(Exception):
    pass


def shipped(list_path: str = LIST) -> list[Shipped]:
    """The files of the release, in files.txt's order."""
    found = []
    with open(list_path, encoding="ascii") as f:
        for number, line in enumerate(f, 1):
            if not line.strip() or line.startswith("#"):
                continue
            parts = line.split(None, 3)
            if len(parts) < 4 or parts[1] not in KINDS:
                raise DistError(f"{list_path}:{number}: want 'NAME KIND ORIGIN WHAT', KIND one of {', '.join(KINDS)}")
            item = Shipped(parts[0], parts[1], parts[2], parts[3].strip(), number)
            problems = dostext.name_problems(item.name)
            if problems:
                raise DistError(f"{list_path}:{number}: {problems[0].what}")
            found.append(item)
    names = [s.name for s in found]
    if len(set(names)) != len(names):
        raise DistError(f"{list_path}: a name is listed twice")
    return found


def programs(list_path: str = LIST) -> list[str]:
    """The DOS names of the programs that ship (files.txt's program lines),
    in its order: the one list that the DOSBox shell's C: and the page's
    bundle take too."""
    return [s.name for s in shipped(list_path) if s.kind == "program"]


def base_name(version: str) -> str:
    """KORVE and the version's digits: KORVE10 for 1.0."""
    digits = version.replace(".", "")
    if not re.fullmatch(r"\d+\.\d+", version) or len("KORVE" + digits) > 8:
        raise DistError(f"version {version!r}: want MAJOR.MINOR with at most 3 digits in all")
    return "KORVE" + digits


def source_epoch(source: str) -> int:
    """SOURCE_DATE_EPOCH, or the commit time of the source tree's HEAD; in a
    tree that is no git work tree (an unpacked archive of the sources), the
    newest modification time among the files the release is made from."""
    given = os.environ.get("SOURCE_DATE_EPOCH")
    if given:
        return int(given)

    def git(*args):
        return subprocess.run(["git", "-C", source, *args], capture_output=True, text=True)

    top = git("rev-parse", "--show-toplevel")
    if top.returncode == 0 and os.path.realpath(top.stdout.strip()) == os.path.realpath(source):
        stamp = git("log", "-1", "--format=%ct")
        if stamp.returncode == 0 and stamp.stdout.strip():
            return int(stamp.stdout.strip())
        raise DistError(f"{source}: git has no commit to take the time from: set SOURCE_DATE_EPOCH")
    items = shipped(os.path.join(source, "release", "files.txt"))
    paths = [os.path.join(source, s.origin) for s in items if s.kind != "program"]
    newest = max(int(os.path.getmtime(p)) for p in paths + [os.path.join(source, "release", "files.txt")])
    print(f"dist: {source} is no git work tree: stamped with its newest source file's time", file=sys.stderr)
    return newest


def file_list(items: list[Shipped]) -> str:
    """README.TXT's list of the files: name and words, aligned, wrapped."""
    width = max(len(s.name) for s in items) + 2
    out = []
    for s in items:
        words = md2txt.Converter("files.txt").wrap(s.what, dostext.WIDTH - 2 - width, s.line)
        out.append("  " + s.name.ljust(width) + words[0])
        out.extend(" " * (2 + width) + w for w in words[1:])
    return "\n".join(out)


def fill(template: str, values: dict[str, str]) -> str:
    """@NAME@ replaced; a rule of '=' or '-' under a line that changed
    length follows it."""
    text = template
    for key, value in values.items():
        text = text.replace(f"@{key}@", value)
    left = re.search(r"@[A-Z_]+@", text)
    if left:
        raise DistError(f"no value for {left.group(0)}")
    lines = text.split("\n")
    for k in range(1, len(lines)):
        if re.fullmatch(r"(=+|-+)", lines[k]) and lines[k - 1].strip() and len(lines[k]) >= 3:
            lines[k] = lines[k][0] * len(lines[k - 1])
    return "\n".join(lines)


def ascii_source(path: str, shown: str) -> str:
    with open(path, "rb") as f:
        data = f.read()
    for number, line in enumerate(data.split(b"\n"), 1):
        bad = [b for b in line if b >= 0x80]
        if bad:
            raise DistError(f"{shown}:{number}: byte {bad[0]:02X}h is not 7-bit ASCII")
    return data.decode("ascii")


def contents(item: Shipped, items: list[Shipped], source: str, build: str, version: str, epoch: int) -> bytes:
    if item.kind == "program":
        path = os.path.join(build, "dos", item.name)
        if not os.path.isfile(path):
            raise DistError(f"{path} is missing: build the target {item.origin} first")
        with open(path, "rb") as f:
            return f.read()
    path = os.path.join(source, item.origin)
    if item.kind == "reference":
        text = md2txt.convert(ascii_or_utf8(path), item.origin)
    else:
        text = ascii_source(path, item.origin).replace("\r\n", "\n")
        if item.kind == "template":
            base = base_name(version)
            text = fill(text, {"VERSION": version, "DATE": time.strftime("%Y-%m-%d", time.gmtime(epoch)),
                               "FILES": file_list(items), "ARCHIVE": base + ".ZIP", "IMAGE": base + ".IMG"})
    try:
        return dostext.to_dos(text, item.name)
    except ValueError as e:
        raise DistError(f"{item.name} from {item.origin}:\n{e}")


def ascii_or_utf8(path: str) -> str:
    with open(path, encoding="utf-8") as f:
        return f.read()


def entries(items: list[Shipped], data: dict[str, bytes]) -> list[tuple[str, bytes]]:
    """(image path, contents) sorted by path, each folder ("KIT/") before
    what it holds."""
    folders = {s.path.rsplit("/", 1)[0] + "/" for s in items if "/" in s.path}
    every = [(f, b"") for f in folders] + [(s.path, data[s.name]) for s in items]
    return sorted(every, key=lambda e: e[0])


def archive(files: list[tuple[str, bytes]], epoch: int) -> bytes:
    stamp = time.gmtime(epoch)[:6]
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        for path, data in sorted(files, key=lambda e: zip_name(e[0])):
            info = zipfile.ZipInfo(zip_name(path), stamp)
            info.create_system = 0                    # MS-DOS: the attributes below are DOS's
            if path.endswith("/"):
                info.external_attr = ATTR_DIRECTORY
                z.writestr(info, b"", compress_type=zipfile.ZIP_STORED)
            else:
                info.external_attr = ATTR_ARCHIVE
                z.writestr(info, data, compress_type=zipfile.ZIP_DEFLATED, compresslevel=9)
    return out.getvalue()


def dos_time(epoch: int) -> tuple[int, int]:
    """(date, time) words of a DOS directory entry for a UTC time."""
    t = time.gmtime(epoch)
    if t.tm_year < 1980 or t.tm_year > 2107:
        raise DistError(f"{t.tm_year} is outside the DOS dates (1980 to 2107)")
    return ((t.tm_year - 1980) << 9 | t.tm_mon << 5 | t.tm_mday,
            t.tm_hour << 11 | t.tm_min << 5 | t.tm_sec // 2)


def image(files: list[tuple[str, bytes]], epoch: int, serial: int, label: str, boot: bytes) -> bytes:
    """A 1.44 MB FAT12 floppy of `files` (image paths, folders first), by
    mtools: mformat with the boot sector (it writes the parameter block
    into it), the serial and the label; mmd for each folder, mcopy for
    each file in the order given. mtools takes every time it writes (the
    label, the folders, the files) from SOURCE_DATE_EPOCH, the commit's,
    and TZ=UTC0 makes them UTC (mtools writes local time). Not mcopy -m:
    that takes a file's time from stat(), which is the host's to change
    (under faketime it gave the faked clock's time, not the file's)."""
    if len(boot) != SECTOR or boot[510:] != b"\x55\xAA":
        raise DistError("the boot sector must be 512 bytes ending in 55h AAh")
    env = dict(os.environ, SOURCE_DATE_EPOCH=str(epoch), TZ="UTC0", MTOOLS_SKIP_CHECK="1", LC_ALL="C")
    env.pop("MTOOLSRC", None)
    work = tempfile.mkdtemp(prefix="korve-image-")
    try:
        disk, boot_path = os.path.join(work, "disk.img"), os.path.join(work, "boot.bin")
        with open(boot_path, "wb") as f:
            f.write(boot)

        def mtools(*command):
            r = subprocess.run(command, env=env, capture_output=True, text=True)
            if r.returncode != 0 or r.stderr.strip():
                raise DistError(f"{' '.join(command)}: status {r.returncode}: {r.stdout}{r.stderr}")

        mtools("mformat", "-i", disk, "-C", "-f", "1440", "-N", f"{serial:08X}", "-v", label,
               "-B", boot_path, "::")
        for n, (path, data) in enumerate(files):
            if path.endswith("/"):
                mtools("mmd", "-i", disk, "::/" + path.rstrip("/"))
                continue
            local = os.path.join(work, f"{n}.bin")
            with open(local, "wb") as f:
                f.write(data)
            mtools("mcopy", "-i", disk, local, "::/" + path)
        with open(disk, "rb") as f:
            made = f.read()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if len(made) != SECTORS * SECTOR:
        raise DistError(f"mformat made {len(made)} bytes, not a 1.44 MB floppy")
    return made


def build_release(source: str, build: str, boot_path: str, version: str, epoch: int) -> dict[str, bytes]:
    """{file name: bytes} of the two release files."""
    items = shipped(os.path.join(source, "release", "files.txt"))
    data = {s.name: contents(s, items, source, build, version, epoch) for s in items}
    files = entries(items, data)
    with open(boot_path, "rb") as f:
        boot = f.read()
    date, tod = dos_time(epoch)
    base = base_name(version)
    return {base + ".ZIP": archive(files, epoch),
            base + ".IMG": image(files, epoch, serial=date << 16 | tod, label=base, boot=boot)}


def main(argv: list[str]) -> int:
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--source", required=True)
    ap.add_argument("--build", required=True)
    ap.add_argument("--boot", required=True)
    ap.add_argument("--version", required=True)
    ap.add_argument("--out", required=True)
    args = ap.parse_args(argv)
    try:
        epoch = source_epoch(args.source)
        release = build_release(args.source, args.build, args.boot, args.version, epoch)
    except (DistError, md2txt.RenderError, ValueError) as e:
        print(f"dist: {e}", file=sys.stderr)
        return 1
    os.makedirs(args.out, exist_ok=True)
    for name in os.listdir(args.out):
        if name not in release:
            os.remove(os.path.join(args.out, name))
    for name, data in release.items():
        path = os.path.join(args.out, name)
        if not os.path.exists(path) or open(path, "rb").read() != data:
            with open(path + ".tmp", "wb") as f:
                f.write(data)
            os.replace(path + ".tmp", path)
        print(f"dist: {name} {len(data)} bytes")
    print(f"dist: stamped {time.strftime('%Y-%m-%d %H:%M:%S', time.gmtime(epoch))} UTC")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
