"""The build command blocks of a Markdown document, and running one.

A fenced block is a build block when every command in it (a line that is
not the continuation of the one before, after a trailing backslash) starts
with a tool of one toolchain of TOOLCHAINS; the block belongs to the
toolchain of its first command. A toolchain joins by naming its tools here
(Open Watcom's 16-bit blocks, "wcl" and "owcc", are in WATCOM_TOOLCHAINS,
taken where a caller asks for them, with the toolchain's environment).
"""

import os
import shutil
import subprocess
import tempfile

# toolchain: (the tool that starts its blocks, the other tools its blocks use)
TOOLCHAINS = {
    "gcc": ("gcc", ("ld", "objcopy")),
    "g++": ("g++", ("gcc", "ld", "objcopy")),
    "bcc": ("bcc", ()),
    "nasm": ("nasm", ()),
}

# Open Watcom's drivers, toolchains of their own where a caller asks for
# them (build_blocks(path, watcom=True)): their blocks run with the
# toolchain's environment (watcom_env), the one at $KORVE_WATCOM.
WATCOM_TOOLCHAINS = {
    "wcl": ("wcl", ()),
    "owcc": ("owcc", ()),
    "wcl386": ("wcl386", ()),
}


def watcom_root():
    """Open Watcom's folder ($KORVE_WATCOM), or "" where the build has none."""
    return os.environ.get("KORVE_WATCOM", "")


def watcom_env():
    """The environment Open Watcom's owsetenv.sh gives: WATCOM, PATH, INCLUDE."""
    root = watcom_root()
    env = dict(os.environ)
    env["WATCOM"] = root
    env["PATH"] = os.pathsep.join([os.path.join(root, "binl64"), os.path.join(root, "binw"), env.get("PATH", "")])
    env["INCLUDE"] = os.path.join(root, "h")
    env.pop("LIB", None)
    return env


def fenced_blocks(path):
    """(first line number, [lines]) of each fenced block of a Markdown file."""
    blocks, inside, lines, start = [], False, [], 0
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if line.lstrip().startswith("```"):
                if inside:
                    blocks.append((start, lines))
                inside, lines, start = not inside, [], number + 1
            elif inside:
                lines.append(line)
    return blocks


def commands(lines):
    """The first word of each command of a block (continuations joined)."""
    words, continued = [], False
    for line in lines:
        if not continued:
            words.append(line.split(" ", 1)[0])
        continued = line.endswith("\\")
    return words


def toolchain(lines, chains=None):
    """The toolchain whose block this is, or None."""
    words = commands(lines)
    if not lines or not words:
        return None
    for name, (first, others) in (chains or TOOLCHAINS).items():
        if words[0] == first and all(w == first or w in others for w in words):
            return name
    return None


def build_blocks(path, watcom=False):
    """(line, toolchain, [lines]) of each build block of a Markdown file;
    with watcom, Open Watcom's blocks too."""
    chains = dict(TOOLCHAINS, **WATCOM_TOOLCHAINS) if watcom else TOOLCHAINS
    found = []
    for start, lines in fenced_blocks(path):
        chain = toolchain(lines, chains)
        if chain:
            found.append((start, chain, lines))
    return found


def run_block(lines, tree, env=None):
    """Runs a block with `sh -e` in a fresh copy of the folder `tree` (or, for
    a folder that holds kit/ only, a link to its kit/), in the environment
    `env` (None: this one). Returns (status, what it wrote on standard
    output and error, {name: bytes} of the .COM and .EXE files it made or
    wrote anew)."""
    script = "\n".join(lines) + "\n"
    with tempfile.TemporaryDirectory(prefix="korve-block-") as work:
        for name in os.listdir(tree):
            src = os.path.join(tree, name)
            if os.path.isdir(src):
                shutil.copytree(src, os.path.join(work, name))
            else:
                shutil.copy2(src, os.path.join(work, name))
        before = {n: os.stat(os.path.join(work, n)).st_mtime_ns for n in os.listdir(work)}
        for name in before:
            os.utime(os.path.join(work, name), ns=(0, 0))     # a file the block rewrites gets a new time
        r = subprocess.run(["sh", "-e", "-c", script], cwd=work, capture_output=True, text=True, env=env)
        made = {}
        for name in os.listdir(work):
            if name.upper().endswith((".COM", ".EXE")) and os.stat(os.path.join(work, name)).st_mtime_ns != 0:
                with open(os.path.join(work, name), "rb") as f:
                    made[name] = f.read()
        return r.returncode, (r.stdout + r.stderr).strip(), made
