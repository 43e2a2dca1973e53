"""The release as a DOS user meets it: its floppy image (build/dist) mounted
as A: with IMGMOUNT, the programs started from it, and the installation
done by the steps that README.TXT gives, taken from README.TXT itself:
the commands shown at a C:\\> prompt, the block it says to add to
AUTOEXEC.BAT, and its batch-file example for KORVECHK. What DOS copies
from A: must equal the archive, file for file. The host-side reading of
both files (unzip, fsck.fat, mtools) and the text rules are the CTest
dist.release."""

import os
import re
import zipfile

from groups.common import RATE, expect, printed, printed_name, printed_text
from runner import errorlevel_lines
from screendump import ScreenDump

EMULATORS = ("dosbox", "dosboxx")

HERE = os.path.dirname(os.path.abspath(__file__))
PROMPT = "C:\\>"


def version():
    """The project's version, from its one definition."""
    with open(os.path.join(HERE, "..", "..", "CMakeLists.txt")) as f:
        return re.search(r"project\(korve VERSION (\d+\.\d+)", f.read()).group(1)


def release(ctx):
    """(image path, {DOS path: bytes}) of the release built beside ctx.dos;
    the archive's lower-case kit/korve.h is KIT/KORVE.H, as DOS names it."""
    base = "KORVE" + version().replace(".", "")
    dist = os.path.join(os.path.dirname(ctx.dos), "dist")
    image, archive = os.path.join(dist, base + ".IMG"), os.path.join(dist, base + ".ZIP")
    expect(os.path.isfile(image) and os.path.isfile(archive),
           f"no {base}.IMG and {base}.ZIP in {dist}: build the target dist")
    with zipfile.ZipFile(archive) as z:
        files = {i.filename.upper(): z.read(i) for i in z.infolist() if not i.filename.endswith("/")}
    return image, files


def floppy_run(ctx, image, programs, bound=60.0):
    """A run with the image on C:, to be mounted as A:."""
    box = ctx.run(programs, bound=bound)
    with open(image, "rb") as src, open(box.path(os.path.basename(image)), "wb") as dst:
        dst.write(src.read())
    return box


def mount_line(image):
    return f"IMGMOUNT A C:\\{os.path.basename(image)} -t floppy"


def readme_blocks(text):
    """README.TXT's blocks: runs of lines indented by 4 that start after a
    blank line, each as (the paragraph before it, its lines unindented)."""
    lines = text.split("\r\n")
    blocks = []
    i = 0
    while i < len(lines):
        if lines[i].startswith("    ") and lines[i].strip() and i > 0 and not lines[i - 1].strip():
            j = i - 1
            while j >= 0 and not lines[j].strip():
                j -= 1
            intro = []
            while j >= 0 and lines[j].strip():
                intro.insert(0, lines[j].strip())
                j -= 1
            block = []
            while i < len(lines) and lines[i].startswith("    ") and lines[i].strip():
                block.append(lines[i][4:])
                i += 1
            blocks.append((" ".join(intro), block))
        else:
            i += 1
    return blocks


def install_steps(readme):
    """(commands typed at the prompt, the AUTOEXEC.BAT lines, the batch-file
    example), each found exactly once in README.TXT."""
    blocks = readme_blocks(readme)
    typed = [b for _, b in blocks if all(line.startswith(PROMPT) for line in b)]
    autoexec = [b for intro, b in blocks if "AUTOEXEC.BAT" in intro and b not in typed]
    example = [b for intro, b in blocks if "batch file" in intro and any("KORVECHK" in line for line in b)]
    expect(len(typed) == 1, f"README.TXT has {len(typed)} blocks of commands at a {PROMPT} prompt, want 1")
    expect(len(autoexec) == 1, f"README.TXT has {len(autoexec)} blocks for AUTOEXEC.BAT, want 1: {blocks}")
    expect(len(example) == 1, f"README.TXT has {len(example)} batch-file examples with KORVECHK, want 1")
    return [line[len(PROMPT):] for line in typed[0]], autoexec[0], example[0]


def write_batch(box, name, lines):
    with open(box.path(name), "w", newline="\r\n") as f:
        f.write("\n".join(lines) + "\n")


def expect_copied(box, folder, files):
    """The files DOS copied into C:\\folder are the archive's, byte for byte."""
    root = box.path(folder)
    copied = {}
    for here, _, names in os.walk(root):
        for n in names:
            path = os.path.join(here, n)
            with open(path, "rb") as f:
                copied[os.path.relpath(path, root).replace(os.sep, "/")] = f.read()
    expect(sorted(copied) == sorted(files), f"C:\\{folder} holds {sorted(copied)}, the archive {sorted(files)}")
    for name, data in files.items():
        expect(copied.get(name) == data, f"C:\\{folder}\\{name} differs from the archive's {name}")


def check_from_the_floppy(ctx):
    """A:\\KORVECHK /? (its usage and version, status 4) and with an unknown
    option (status 5) change nothing; A:\\KORVE installs (0); A:\\KORVECHK
    answers 0 at 200.03 Hz; TYPE A:\\README.TXT shows its lines whole, one
    screen row each."""
    image, files = release(ctx)
    names = {k: printed_name(ctx, f"{k}.TXT") for k in ("USAGE", "BAD", "CHK")}
    lines = [mount_line(image)]
    lines += printed(ctx, "A:\\KORVECHK /?", names["USAGE"], "USAGEST.TXT", "U")
    lines += printed(ctx, "A:\\KORVECHK /Q", names["BAD"], "BADST.TXT", "B")
    lines += ["A:\\KORVE"] + errorlevel_lines("KORVEST.TXT", "K")
    lines += printed(ctx, "A:\\KORVECHK", names["CHK"], "CHKST.TXT", "C")
    lines += ["CLS", "TYPE A:\\README.TXT", "SCRDUMP README.SCR"]
    box = floppy_run(ctx, image, ["PUT.COM", "SCRDUMP.COM"])
    box.batch(lines)
    with box.start():
        box.finish()
        out = {k: printed_text(box, n) for k, n in names.items()}
        status = {k: box.text(f"{k}ST.TXT") for k in ("USAGE", "BAD", "KORVE", "CHK")}
        screen = ScreenDump(box.read("README.SCR"))

    usage = out["USAGE"]
    expect(status["USAGE"] == "4" and usage.startswith(f"KORVECHK {version()}: "),
           f"KORVECHK /? ended with status {status['USAGE']} and printed:\n{usage}")
    expect(all(len(line) <= 79 for line in usage.split("\r\n")), f"a line of KORVECHK /? is too long:\n{usage}")
    expect(status["BAD"] == "5" and out["BAD"] == "KORVECHK: unknown option: /Q\r\n"
                                                  "Type KORVECHK /? for its options.\r\n",
           f"KORVECHK /Q ended with status {status['BAD']} and printed {out['BAD']!r}")
    expect(status["KORVE"] == "0", f"A:\\KORVE ended with status {status['KORVE']}")
    m = re.fullmatch(r"KORVE is resident, counting at (\d+\.\d\d) Hz\.\r\n", out["CHK"])
    expect(status["CHK"] == "0" and m and abs(float(m.group(1)) - RATE) <= 0.05,
           f"A:\\KORVECHK after A:\\KORVE: status {status['CHK']}, {out['CHK']!r}")

    readme = files["README.TXT"].decode("ascii").split("\r\n")[:-1]
    shown = screen.lines[:screen.row]
    expect(screen.col == 0 and len(shown) >= 20 and shown == readme[-len(shown):],
           "TYPE A:\\README.TXT: the screen's rows are not README.TXT's last lines:\n" +
           "\n".join(f"  |{r}" for r in screen.lines))
    ctx.note(f"TYPE README.TXT, the screen it leaves (rows 0-{screen.row - 1} of 25): " +
             " / ".join(shown[:2]) + " ... " + shown[-1])


def check_readme_install(ctx):
    """README.TXT's installation as written: its commands at the prompt (the
    floppy's files copied into C:\\KORVE, equal to the archive), its
    AUTOEXEC.BAT block (KORVE installs, status 0; KORVECHK 0), then its
    batch-file example with KORVE counting (it starts nothing) and after a
    program left the timer at 18.2 Hz (it starts KORVE again, which
    restores 200.03 Hz)."""
    image, files = release(ctx)
    typed, autoexec, example = install_steps(files["README.TXT"].decode("ascii"))
    chk = printed_name(ctx, "CHK1.TXT"), printed_name(ctx, "CHK2.TXT")
    lines = [mount_line(image)] + typed
    lines += ["CLS", "CALL C:\\AUTOEXEC.BAT"] + errorlevel_lines("AUTOST.TXT", "A") + ["SCRDUMP AUTO.SCR"]
    lines += printed(ctx, "C:\\KORVE\\KORVECHK", chk[0], "CHK1ST.TXT", "C")
    lines += ["CLS", "CALL C:\\CHECK.BAT", "SCRDUMP EX1.SCR"]
    lines += ["SETPIT 0", "CLS", "CALL C:\\CHECK.BAT", "SCRDUMP EX2.SCR"]
    lines += printed(ctx, "C:\\KORVE\\KORVECHK", chk[1], "CHK2ST.TXT", "D")
    box = floppy_run(ctx, image, ["PUT.COM", "SCRDUMP.COM", "SETPIT.COM"])
    write_batch(box, "AUTOEXEC.BAT", ["@ECHO OFF"] + autoexec)
    write_batch(box, "CHECK.BAT", ["@ECHO OFF"] + example)
    box.batch(lines)
    with box.start():
        box.finish()
        got = {n: printed_text(box, chk[i]) for i, n in enumerate(("CHK1", "CHK2"))}
        status = {n: box.text(f"{n}ST.TXT") for n in ("AUTO", "CHK1", "CHK2")}
        screens = {n: ScreenDump(box.read(f"{n}.SCR")).lines for n in ("AUTO", "EX1", "EX2")}
        expect_copied(box, "KORVE", files)

    banner = ctx.texts[9].strip()
    expect(status["AUTO"] == "0" and any(row.strip() == banner for row in screens["AUTO"]),
           f"the AUTOEXEC.BAT lines {autoexec} did not install KORVE (status {status['AUTO']}):\n" +
           "\n".join(screens["AUTO"]))
    for n in ("CHK1", "CHK2"):
        expect(status[n] == "0" and got[n].startswith("KORVE is resident, counting at 200.0"),
               f"KORVECHK ({n}): status {status[n]}, {got[n]!r}")
    expect(not any(screens["EX1"]), "the batch example printed or started something while KORVE counted:\n" +
           "\n".join(screens["EX1"]))
    again = ctx.texts[5].strip()
    expect(any(row.strip() == again for row in screens["EX2"]),
           f"after SETPIT 0 the batch example did not start KORVE again (no {again!r}):\n" +
           "\n".join(screens["EX2"]))


def check_readme_example_installs(ctx):
    """On a machine without KORVE, README.TXT's commands and then its
    batch-file example: KORVECHK answers 1 there, so the example starts
    KORVE, which installs; KORVECHK then answers 0."""
    image, files = release(ctx)
    typed, _, example = install_steps(files["README.TXT"].decode("ascii"))
    chk = printed_name(ctx, "CHK.TXT")
    lines = [mount_line(image)] + typed + ["CLS", "CALL C:\\CHECK.BAT", "SCRDUMP EX.SCR"]
    lines += printed(ctx, "C:\\KORVE\\KORVECHK", chk, "CHKST.TXT", "C")
    box = floppy_run(ctx, image, ["PUT.COM", "SCRDUMP.COM"])
    write_batch(box, "CHECK.BAT", ["@ECHO OFF"] + example)
    box.batch(lines)
    with box.start():
        box.finish()
        text, status = printed_text(box, chk), box.text("CHKST.TXT")
        screen = ScreenDump(box.read("EX.SCR")).lines
    banner = ctx.texts[9].strip()
    expect(any(row.strip() == banner for row in screen),
           f"the batch example did not install KORVE (no {banner!r}):\n" + "\n".join(screen))
    expect(status == "0" and text.startswith("KORVE is resident, counting at 200.0"),
           f"KORVECHK after the example: status {status}, {text!r}")


CHECKS = [check_from_the_floppy, check_readme_install, check_readme_example_installs]
