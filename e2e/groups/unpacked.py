"""The release as a programmer meets it: the archive (build/dist) unpacked
with Info-ZIP's unzip into an empty folder outside the source tree, by the
command README.TXT gives for Linux, and there every build block of the shipped reference run
as it stands: the blocks of docs/interface.md (tests/guards/doc_blocks.py
finds them, for every toolchain it names) that INTERFAC.TXT of the archive
holds, each in a fresh copy of the unpacked folder; Open Watcom's (wcl,
owcc) too where $KORVE_WATCOM names the toolchain, as CTest sets it when
configure found one. Each must end with
status 0, write nothing (no warning) and make one .COM; the blocks must
cover gcc, g++, bcc and NASM. The programs made run in the emulator with
the shipped KORVE.COM and print what the reference says they print: the
first client's line as INTERFAC.TXT quotes it, with the tick and
millisecond counts that INTERFAC.TXT allows, and "KORVE is not resident."
without the manager; EXAMPLE.COM built from KIT\\EXAMPLE.CPP ("the source
of EXAMPLE.COM") prints the lines of the shipped EXAMPLE.COM, numbers
aside."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

from emulators import run_batch
from groups.common import expect, printed, printed_name, printed_text
from groups.release import release, version

EMULATORS = ("dosbox", "dosboxx")

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.realpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(REPO, "tests", "guards"))

import doc_blocks  # noqa: E402

REFERENCE = os.path.join(REPO, "docs", "interface.md")
NEEDED = {"gcc", "g++", "bcc", "nasm"}
FIRST_LINE = re.compile(r"A wait for at least 500 ms took (\d+) ticks, (\d+) ms\.")


def unpacked(ctx, into):
    """The archive unpacked into `into` by the command README.TXT gives for
    Linux (unzip ARCHIVE -d FOLDER), run there as written; the folder."""
    base = "KORVE" + version().replace(".", "")
    archive = os.path.join(os.path.dirname(ctx.dos), "dist", base + ".ZIP")
    expect(os.path.isfile(archive), f"no {archive}: build the target dist")
    with zipfile.ZipFile(archive) as z:
        readme = z.read("README.TXT").decode("ascii").split("\r\n")
    commands = [line.strip() for line in readme if line.startswith("    unzip ")]
    expect(len(commands) == 1, f"README.TXT gives {len(commands)} unzip commands, want 1: {commands}")
    words = commands[0].split()
    expect(len(words) == 4 and words[1] == base + ".ZIP" and words[2] == "-d",
           f"README.TXT's unzip command {commands[0]!r} is not 'unzip {base}.ZIP -d FOLDER'")
    shutil.copy(archive, into)
    r = subprocess.run(words, cwd=into, capture_output=True, text=True)
    expect(r.returncode == 0, f"{commands[0]} ended with status {r.returncode}: {r.stdout}{r.stderr}")
    os.remove(os.path.join(into, base + ".ZIP"))
    folder = os.path.join(into, words[3])
    expect(not os.path.realpath(folder).startswith(REPO + os.sep), f"{folder} is inside the source tree")
    return folder


def shipped_text(folder, name):
    with open(os.path.join(folder, name), "rb") as f:
        return f.read().decode("ascii").replace("\r\n", "\n")


def in_text(lines, text):
    """The block's lines, in order and together, in the converted text (a
    text block stands at column 0, another block is indented by 4)."""
    rows = text.split("\n")
    for indent in ("", "    "):
        want = [indent + line if line else "" for line in lines]
        for k in range(len(rows) - len(want) + 1):
            if [r.rstrip() for r in rows[k:k + len(want)]] == [w.rstrip() for w in want]:
                return True
    return False


def first_client_promises(reference):
    """From INTERFAC.TXT's section "A first client": the line the first client
    prints, as quoted, and every (ticks, ms) pair the section allows."""
    start = reference.index("\nA first client\n")
    end = reference.index("\n==", start + 20)
    section = reference[start:reference.rindex("\n", 0, end)]
    quoted = FIRST_LINE.search(section)
    expect(quoted is not None, "INTERFAC.TXT's first client section quotes no line of the first client")
    allowed = {(int(t), int(m)) for t, m in re.findall(r"(\d+) ticks, (\d+) ms", section)}
    expect("KORVE is not resident." in section, "INTERFAC.TXT's first client section does not say what it "
                                                "prints without the manager")
    return quoted.group(0), allowed


def masked(text):
    """Output with its numbers (decimal, hexadecimal) as N."""
    return re.sub(r"\b[0-9A-F]*[0-9][0-9A-F]*\b", "N", text)


def without_banner(text):
    """A program's output without DOS/32A's banner, which it writes through
    the BIOS (on the screen, never in a redirected file)."""
    lines = text.split("\r\n")
    return "\r\n".join(l for l in lines if not (l.startswith("DOS/32A --") or l.endswith("by Narech K.")))


def check_reference_builds(ctx):
    """Every build block of the shipped reference, in the unpacked archive,
    for every toolchain; what they make run in the emulator as the
    reference says."""
    with tempfile.TemporaryDirectory(prefix="korve-unpacked-") as scratch:
        folder = unpacked(ctx, scratch)
        expect(os.path.isfile(os.path.join(folder, "kit", "korve.h")),
               f"the archive unpacks no kit/korve.h: {sorted(os.listdir(folder))}")
        reference = shipped_text(folder, "INTERFAC.TXT")
        made, chains, skipped = {}, set(), []
        watcom = bool(doc_blocks.watcom_root())
        for start, chain, lines in doc_blocks.build_blocks(REFERENCE, watcom=True):
            where = f"docs/interface.md:{start} ({chain})"
            if not in_text(lines, reference):
                continue
            if chain in doc_blocks.WATCOM_TOOLCHAINS and not watcom:
                skipped.append(where)
                continue
            env = doc_blocks.watcom_env() if chain in doc_blocks.WATCOM_TOOLCHAINS else None
            status, said, programs = doc_blocks.run_block(lines, folder, env)
            expect(status == 0 and not said,
                   f"{where}, run in the unpacked archive: status {status}, output:\n{said}\n--- the block:\n"
                   + "\n".join(lines))
            expect(len(programs) == 1, f"{where} made {sorted(programs)}, not one .COM")
            name, data = next(iter(programs.items()))
            chains.add(chain)
            made[(start, chain, name)] = data
        expect(NEEDED <= chains, f"INTERFAC.TXT's build blocks cover {sorted(chains)}, not all of {sorted(NEEDED)}")
        if skipped:
            ctx.note(f"no Open Watcom ($KORVE_WATCOM): its blocks left out: {', '.join(skipped)}")
        quoted, allowed = first_client_promises(reference)
        shipped = {n: open(os.path.join(folder, n), "rb").read() for n in ("KORVE.COM", "EXAMPLE.COM")}

        # The programs under DOS names of their own
        box_dir = os.path.join(scratch, "dos")
        os.makedirs(box_dir)
        # the runners' own tools, and DOS/4GW's extender beside its programs
        for helper in ("PUT.COM", "SCRDUMP.COM", "AID86.COM", "DOS4GW.EXE"):
            if os.path.exists(os.path.join(ctx.dos, helper)):
                shutil.copy(os.path.join(ctx.dos, helper), box_dir)
        runs = {}
        for k, ((start, chain, name), data) in enumerate(sorted(made.items())):
            stem, ext = name.upper().rsplit(".", 1)
            # FIRST.COM of each block as U00.COM, U01.EXE, ...; EXAMPLE.COM as itself
            dos_name = f"U{k:02d}.{ext}" if stem.startswith("FIRST") else name.upper()
            runs[dos_name] = (f"{chain}, docs/interface.md:{start}", name)
            with open(os.path.join(box_dir, dos_name), "wb") as f:
                f.write(data)
        for n, data in shipped.items():
            with open(os.path.join(box_dir, "S" + n if n == "EXAMPLE.COM" else n), "wb") as f:
                f.write(data)
        names, lines = {}, ["SET DOS4G=QUIET"]    # no DOS/4GW banner
        commands = [n.rsplit(".", 1)[0] for n in sorted(runs)] + ["SEXAMPLE"]
        for when in (0, 1):
            for k, command in enumerate(commands):
                # KORVE before each program of the second pass: the first start
                # installs it, each later one sets 200.03 Hz again, which a
                # DOS extender's exit may have put back to 18.2 Hz.
                if when:
                    lines.append("KORVE")
                # One width for every tag: the batch's labels (tag + status) stay apart.
                names[(command, when)] = printed_name(ctx, f"P{when}{k:02d}.TXT")
                lines += printed(ctx, command, names[(command, when)], f"PS{when}{k:02d}.TXT", f"P{when}{k:02d}")
        programs = ["KORVE.COM", "PUT.COM", "SCRDUMP.COM", "SEXAMPLE.COM"] + sorted(runs)
        if os.path.exists(os.path.join(box_dir, "DOS4GW.EXE")):
            programs.append("DOS4GW.EXE")
        with run_batch(ctx.emulator, box_dir, programs, lines, bound=120.0) as box:
            out = {key: without_banner(printed_text(box, n)) for key, n in names.items()}
            status = {(c, w): box.text(f"PS{w}{k:02d}.TXT") for w in (0, 1) for k, c in enumerate(commands)}

    for dos_name, (chain, name) in sorted(runs.items()):
        command = dos_name.rsplit(".", 1)[0]
        if name.upper().startswith("FIRST"):
            expect(out[(command, 0)] == "KORVE is not resident.\r\n" and status[(command, 0)] == "1",
                   f"{name} by {chain} without the manager: {out[(command, 0)]!r}, status {status[(command, 0)]}")
            text = out[(command, 1)].rstrip("\r\n")
            got = FIRST_LINE.fullmatch(text)
            expect(status[(command, 1)] == "0" and got is not None,
                   f"{name} by {chain}: status {status[(command, 1)]}, {text!r}; INTERFAC.TXT quotes {quoted!r}")
            pair = (int(got.group(1)), int(got.group(2)))
            expect(pair in allowed, f"{name} by {chain}: {text!r}; INTERFAC.TXT allows {sorted(allowed)}")
            ctx.note(f"{name} by {chain}, from the unpacked archive: {text}")
        else:
            for when in (0, 1):
                mine, theirs = out[(command, when)], out[("SEXAMPLE", when)]
                expect(masked(mine) == masked(theirs) and status[(command, when)] == status[("SEXAMPLE", when)]
                       and mine.startswith("EXAMPLE: KORVE is "),
                       f"{name} by {chain} {'with' if when else 'without'} the manager printed {mine!r} "
                       f"(status {status[(command, when)]}); the shipped EXAMPLE.COM {theirs!r} "
                       f"(status {status[('SEXAMPLE', when)]})")
            ctx.note(f"{name} by {chain}, from the unpacked archive: "
                     + out[(command, 1)].split("\r\n")[0] + f" ... ({len(out[(command, 1)].splitlines())} lines)")


CHECKS = [check_reference_builds]
