#!/usr/bin/env python3
"""Two builds of the release from the same sources, in two differently named
folders, with the clock on two different days, in different time zones:
the same bytes.

    reproducible.py --source DIR --build DIR --version X.Y

It copies the tracked files of the source tree (as they are in the work
tree) into two temporary folders, configures each with KORVE_DIST_ONLY (the
programs and the release, nothing of the host side) and builds the target
dist there under faketime: the first with the clock at the commit's day
(a minute after the commit), the second on another day (CLOCKS), so that
a date taken from the clock instead of the commit's differs between them
(on the commit's day alone it would pass). The first gets the commit's time
as SOURCE_DATE_EPOCH; the second is made a git work tree of one commit at
that time, with no SOURCE_DATE_EPOCH, as a clone is built (make_dist.py
takes the time from git and hands it to the tools it runs). It
compares the archive, the image and the shipped programs of both, and of
the build folder given (built from the work tree itself, with the time from
git), prints their sha256, and looks in every file for the folders' paths,
the host name and the user name. Exit status 1 when anything differs or
leaks; the temporary folders are then kept.
"""

from __future__ import annotations

import argparse
import datetime
import io
import getpass
import hashlib
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import zipfile
import zoneinfo

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import make_dist  # noqa: E402

# (folder of the copy under the temporary root, time zone of its build)
COPIES = [("one/korve", "UTC"), ("elsewhere/deeper/src-of-korve", "Asia/Kathmandu")]
# Each copy's clock, in seconds after the commit: its day, and 37 days and
# 5 hours later (another day, month and time of day).
CLOCKS = [60, 37 * 86400 + 5 * 3600 + 7]


def sha256(data: bytes) -> str:
    return hashlib.sha256(data).hexdigest()


def tracked_files(source: str) -> list[str]:
    """git's tracked files; outside a git work tree (a copy of the sources)
    every file but build output, .git and the npm folders."""
    r = subprocess.run(["git", "-C", source, "ls-files", "-z"], capture_output=True)
    if r.returncode == 0:
        return [p for p in r.stdout.decode().split("\0") if p and os.path.isfile(os.path.join(source, p))]
    found = []
    for here, dirs, names in os.walk(source):
        dirs[:] = [d for d in dirs if not (d.startswith("build") or d in (".git", "node_modules", "dos-user"))]
        found += [os.path.relpath(os.path.join(here, n), source) for n in names
                  if os.path.isfile(os.path.join(here, n))]
    return sorted(found)


def build_copy(source: str, files: list[str], tree: str, zone: str, epoch: int, clock: int, from_git: bool) -> float:
    """Copies and builds with the clock at `clock` (faketime), the commit's
    time given as SOURCE_DATE_EPOCH or (from_git) as the time of the copy's
    own git commit; the time the build started, as its clock read it."""
    for path in files:
        target = os.path.join(tree, path)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copy2(os.path.join(source, path), target)
    build = os.path.join(tree, "build")
    env = dict(os.environ, TZ=zone)
    env.pop("SOURCE_DATE_EPOCH", None)
    if from_git:
        # A clone's state: a git work tree whose one commit has the commit's
        # time; make_dist.py takes the time from git, as in a clone.
        stamp = dict(env, GIT_AUTHOR_DATE=f"@{epoch} +0000", GIT_COMMITTER_DATE=f"@{epoch} +0000")
        for command in (["git", "init", "-q"], ["git", "add", "-A"],
                        ["git", "-c", "user.name=reproducible", "-c", "user.email=reproducible@localhost",
                         "commit", "-q", "-m", "the sources"]):
            r = subprocess.run(command, cwd=tree, env=stamp, capture_output=True, text=True)
            if r.returncode != 0:
                raise RuntimeError(f"{' '.join(command)} in {tree} failed: {r.stderr}")
    else:
        env["SOURCE_DATE_EPOCH"] = str(epoch)
    # faketime reads its time in the build's own zone.
    local = datetime.datetime.fromtimestamp(clock, zoneinfo.ZoneInfo(zone)).strftime("%Y-%m-%d %H:%M:%S")
    fake = ["faketime", "-f", "@" + local]
    r = subprocess.run(fake + [sys.executable, "-c", "import time; print(int(time.time()))"], env=env,
                       capture_output=True, text=True)
    started = int(r.stdout.strip() or 0)
    if abs(started - clock) > 60:
        raise RuntimeError(f"faketime did not set the clock to {clock} (read {started}): {r.stderr}")
    for command in (["cmake", "-S", tree, "-B", build, "-DKORVE_DIST_ONLY=ON"],
                    ["cmake", "--build", build, "-j4", "--target", "dist"]):
        r = subprocess.run(fake + command, env=env, capture_output=True, text=True)
        if r.returncode != 0:
            raise RuntimeError(f"{' '.join(command)} failed:\n{r.stdout[-3000:]}\n{r.stderr[-3000:]}")
    return started


def release_files(build: str, version: str) -> dict[str, bytes]:
    """The archive, the image and the shipped programs of a build folder."""
    base = make_dist.base_name(version)
    names = [f"dist/{base}.ZIP", f"dist/{base}.IMG"]
    names += [f"dos/{s.name}" for s in make_dist.shipped() if s.kind == "program"]
    found = {}
    for name in names:
        path = os.path.join(build, name)
        if os.path.isfile(path):
            with open(path, "rb") as f:
                found[name] = f.read()
    return found


def leaks(files: dict[str, bytes], needles: list[str]) -> list[str]:
    """Which needle appears in which file (archive entries uncompressed)."""
    found = []
    for name, data in files.items():
        texts = [("", data)]
        if name.endswith(".ZIP"):
            with zipfile.ZipFile(io.BytesIO(data)) as z:
                texts += [(f" ({i.filename})", z.read(i)) for i in z.infolist()]
        for where, blob in texts:
            for needle in needles:
                if needle.encode() in blob:
                    found.append(f"{name}{where} holds {needle!r}")
    return found


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--source", required=True)
    ap.add_argument("--build", required=True, help="the build folder of the source tree itself")
    ap.add_argument("--version", required=True)
    args = ap.parse_args(argv)
    source = os.path.realpath(args.source)
    epoch = make_dist.source_epoch(source)
    files = tracked_files(source)
    root = tempfile.mkdtemp(prefix="korve-repro-")
    builds, starts = [], []
    try:
        if not shutil.which("faketime"):
            raise RuntimeError("faketime is missing (scripts/setup.sh installs release/packages.txt)")
        for (folder, zone), after in zip(COPIES, CLOCKS):
            tree = os.path.join(root, folder)
            starts.append(build_copy(source, files, tree, zone, epoch, epoch + after, from_git=bool(starts)))
            builds.append(os.path.join(tree, "build"))
    except RuntimeError as e:
        print(f"reproducible: {e}\n(kept: {root})")
        return 1

    got = [release_files(b, args.version) for b in builds]
    main_build = release_files(os.path.realpath(args.build), args.version)
    failed = []
    print(f"reproducible: sources of {time.strftime('%Y-%m-%d %H:%M:%S', time.gmtime(epoch))} UTC, "
          f"{len(files)} tracked files")
    for n, (b, start) in enumerate(zip(builds, starts)):
        print(f"  build {n + 1}: {b} (TZ {COPIES[n][1]}, {'time from git' if n else 'SOURCE_DATE_EPOCH'}), its clock at "
              f"{time.strftime('%Y-%m-%d %H:%M:%S', time.gmtime(start))} UTC")
    print(f"  build 3: {os.path.realpath(args.build)} (the tree's own, time from git)")
    for name in sorted(set(got[0]) | set(got[1])):
        a, b, c = (g.get(name) for g in (got[0], got[1], main_build))
        same = a is not None and a == b
        print(f"  {name:22} {len(a or b''):8} bytes  " + "  ".join(sha256(x)[:16] if x else "missing"
                                                                   for x in (a, b, c)))
        if not same:
            failed.append(f"{name} differs between the two copies")
        if c is not None and c != a:
            failed.append(f"{name} of {args.build} differs from the copies' (rebuild it if the tree changed)")
        if name.startswith("dist/"):
            print(f"    sha256 {sha256(a or b'')}")
    needles = [root, source, os.path.realpath(args.build), socket.gethostname(), getpass.getuser() + "/"]
    needles += [os.path.join(root, f) for f, _ in COPIES]
    for g in got:
        failed += leaks(g, [n for n in needles if len(n) >= 4])
    for f in failed:
        print("reproducible: " + f)
    if failed:
        print(f"(kept: {root})")
        return 1
    shutil.rmtree(root, ignore_errors=True)
    print("reproducible: the same bytes from both copies and from the tree's own build")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
