#!/usr/bin/env python3
"""The release as built, read by readers that are not ours: Info-ZIP's unzip
for the archive; dosfstools' fsck.fat and mtools (minfo, mdir, mcopy) for
the floppy image.

    check_release.py --source DIR --build DIR --version X.Y

- build/dist holds the two files, KORVE<digits>.ZIP and .IMG, and nothing else;
- the archive tests whole and holds exactly the files of files.txt (and
  their folders); the programs byte for byte as in build/dos, the kit's
  sources as DOS text of the sources, every entry at the commit's time;
- the image is a 1.44 MB FAT12 floppy that fsck.fat finds clean, with the
  label, the serial and the boot sector it should have, and the same
  files, folders and contents as the archive, each at the commit's time;
- every text file follows the DOS text rules (dostext.py), and the version
  is where the release promises it: README.TXT's title, the LSM's Version
  and Entered-date lines.
Exit status 1 with every finding.
"""

from __future__ import annotations

import argparse
import os
import re
import shutil
import subprocess
import sys
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import dostext  # noqa: E402
import make_dist  # noqa: E402

findings: list[str] = []


def expect(cond, what):
    if not cond:
        findings.append(what)
    return cond


def run(*command, data=None) -> subprocess.CompletedProcess:
    env = dict(os.environ, MTOOLS_SKIP_CHECK="1", LC_ALL="C")
    return subprocess.run(command, capture_output=True, input=data, env=env)


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--source", required=True)
    ap.add_argument("--build", required=True)
    ap.add_argument("--version", required=True)
    args = ap.parse_args(argv)
    for tool in ("unzip", "fsck.fat", "minfo", "mdir", "mcopy"):
        if not shutil.which(tool):
            print(f"check_release: {tool} is missing (scripts/setup.sh installs release/packages.txt)")
            return 1

    base = make_dist.base_name(args.version)
    dist = os.path.join(args.build, "dist")
    zip_path, img_path = os.path.join(dist, base + ".ZIP"), os.path.join(dist, base + ".IMG")
    present = sorted(os.listdir(dist)) if os.path.isdir(dist) else []
    if not expect(present == sorted([base + ".ZIP", base + ".IMG"]),
                  f"{dist} holds {present}, not exactly {base}.ZIP and {base}.IMG"):
        return report()
    epoch = make_dist.source_epoch(args.source)
    stamp = time.gmtime(epoch - epoch % 2)       # DOS keeps even seconds
    items = make_dist.shipped(os.path.join(args.source, "release", "files.txt"))
    folders = sorted({s.path.rsplit("/", 1)[0] + "/" for s in items if "/" in s.path})
    want_paths = sorted([s.path for s in items] + folders)

    # ---- the archive, by unzip ----
    r = run("unzip", "-tqq", zip_path)
    expect(r.returncode == 0, f"unzip -t {zip_path}: {r.stdout.decode()}{r.stderr.decode()}")
    names = run("unzip", "-Z1", zip_path).stdout.decode().split()
    want_names = sorted(make_dist.zip_name(p) for p in want_paths)
    expect(names == want_names, f"the archive holds {names}, files.txt lists {want_names}")
    archived = {}                                # by the image's (DOS's) name: KIT/KORVE.H
    for name in names:
        if not name.endswith("/"):
            archived[name.upper()] = run("unzip", "-p", zip_path, name).stdout
    with zipfile.ZipFile(zip_path) as z:
        for info in z.infolist():
            expect(info.date_time == stamp[:6], f"{info.filename} in the archive is dated {info.date_time}, "
                                                f"not the commit's {stamp[:6]}")
    for s in items:
        data = archived.get(s.path)
        if not expect(data is not None, f"{s.path} is not in the archive"):
            continue
        if s.kind == "program":
            with open(os.path.join(args.build, "dos", s.name), "rb") as f:
                expect(data == f.read(), f"{s.name} in the archive differs from build/dos/{s.name}")
        elif s.kind == "source":
            with open(os.path.join(args.source, s.origin), "rb") as f:
                expect(data == f.read().replace(b"\n", b"\r\n"), f"{s.name} is not {s.origin} as DOS text")
        for p in dostext.problems(s.name, data):
            findings.append(f"{s.name}:{p.line}: {p.rule}: {p.what}")

    # ---- the image, by fsck.fat and mtools ----
    with open(img_path, "rb") as f:
        disk = f.read()
    expect(len(disk) == make_dist.SECTORS * make_dist.SECTOR, f"the image is {len(disk)} bytes, not 1474560")
    expect(disk[0] == 0xEB and disk[510:512] == b"\x55\xAA", "the boot sector lacks its jump or its 55h AAh")
    expect(("KORVE " + args.version).encode() in disk[:512], "the boot sector's message does not name the release")
    r = run("fsck.fat", "-n", "-v", img_path)
    expect(r.returncode == 0, f"fsck.fat -n finds the image damaged:\n{r.stdout.decode()}{r.stderr.decode()}")
    info = run("minfo", "-i", img_path, "::").stdout.decode()
    date, tod = make_dist.dos_time(epoch)
    for field, want in (("small size", "2880 sectors"), ("sectors per fat", "9"), ("media descriptor byte", "0xf0"),
                        ("serial number", f"{date << 16 | tod:08X}"), ("disk label", f'"{base:<11}"'),
                        ("disk type", '"FAT12   "')):
        got = re.search(rf"^{field}[:=]\s*(.*)$", info, re.M)
        expect(got and got.group(1).strip() == want,
               f"minfo: {field} is {got.group(1).strip() if got else None!r}, want {want!r}")
    image_files = {}
    listed = run("mdir", "-/", "-b", "-i", img_path, "::").stdout.decode().split()
    listed = sorted(p[len("::/"):] for p in listed)
    expect(listed == want_paths, f"the image holds {listed}, the archive {want_paths}")
    for path, data in archived.items():
        got = run("mcopy", "-n", "-i", img_path, "::/" + path, "-").stdout
        image_files[path] = got
        expect(got == data, f"{path} on the image differs from the archive's ({len(got)} and {len(data)} bytes)")
    dated = (time.strftime("%Y-%m-%d", stamp), stamp.tm_hour, stamp.tm_min)
    seen = 0
    for line in run("mdir", "-/", "-i", img_path, "::").stdout.decode().splitlines():
        m = re.match(r"^(\S+)\s+(\S*)\s+(<DIR>|\d+)\s+(\d{4}-\d\d-\d\d)\s+(\d?\d):(\d\d)", line)
        if m:
            seen += 1
            expect((m.group(4), int(m.group(5)), int(m.group(6))) == dated,
                   f"on the image {line.strip()!r} is not dated {dated}")
    expect(seen == len(want_paths) + 2 * len(folders), f"mdir showed {seen} dated entries, "
                                                       f"want {len(want_paths) + 2 * len(folders)}")

    # ---- what the release promises in its own texts, in the archive and on the image ----
    for where, files in (("the archive", archived), ("the image", image_files)):
        promised(where, files, args.source, args.version, stamp)
    return report()


LSM_PEOPLE = "The KORVE developers"


def promised(where, files, source, version, stamp):
    """README.TXT's title; the LSM complete (every field with a true value,
    the licence named); LICENSE.TXT the repository's LICENSE as DOS text."""
    readme = files.get("README.TXT", b"").decode("latin1")
    title = readme.split("\r\n")[0]
    expect(title.startswith(f"KORVE {version}:"), f"{where}: README.TXT's title is {title!r}")
    expect("LICENSE.TXT" in readme and "MIT" in readme, f"{where}: README.TXT does not name LICENSE.TXT and MIT")
    with open(os.path.join(source, "LICENSE"), "rb") as f:
        licence = f.read().replace(b"\n", b"\r\n")
    expect(files.get("LICENSE.TXT") == licence, f"{where}: LICENSE.TXT is not the repository's LICENSE")
    expect(b"MIT License" in licence and b"The KORVE developers" in licence,
           "LICENSE does not name the MIT licence and The KORVE developers")
    lsm = files.get("KORVE.LSM", b"").decode("latin1")
    for field, want in (("Begin3", None), ("Title", "KORVE"), ("Version", version),
                        ("Entered-date", time.strftime("%Y-%m-%d", stamp)), ("Description", ""), ("Keywords", ""),
                        ("Author", LSM_PEOPLE), ("Maintained-by", LSM_PEOPLE),
                        ("Platforms", ""), ("Copying-policy", "MIT (see LICENSE.TXT)"), ("End", None)):
        if want is None:
            expect(re.search(rf"^{field}\r$", lsm, re.M), f"{where}: KORVE.LSM has no {field} line")
            continue
        got = re.search(rf"^{field}:\s*(.*?)\r$", lsm, re.M)
        expect(got and (got.group(1) == want or (not want and got.group(1))),
               f"{where}: KORVE.LSM: {field} is {got.group(1) if got else None!r}, want {want or 'a text'!r}")
    for field in re.findall(r"^([A-Za-z-]+):", lsm, re.M):
        expect(field in LSM_FIELDS, f"{where}: KORVE.LSM has a field {field!r} that LSM files do not have")


# The fields of an LSM (version 3) entry.
LSM_FIELDS = {"Title", "Version", "Entered-date", "Description", "Keywords", "Author", "Maintained-by",
              "Primary-site", "Alternate-site", "Original-site", "Platforms", "Copying-policy"}


def report():
    for f in findings:
        print("check_release: " + f)
    if not findings:
        print("check_release: the archive and the image hold the same files, as listed, within the rules")
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
